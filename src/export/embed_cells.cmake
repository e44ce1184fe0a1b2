# Writes OUTPUT, a C++ source that holds the two cell libraries as arrays
# of bytes: the exporter carries the cells it inlines in itself, so that an
# export does not depend on where the libraries were installed.
file(READ ${VERILOG} verilog HEX)
file(READ ${BLIF} blif HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," verilog "${verilog}")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," blif "${blif}")
file(WRITE ${OUTPUT}.new
"// Written by the build from the cell libraries; do not edit.
#include \"export/cell_text.h\"

namespace kestrane::exporter {
namespace {
constexpr char verilog[] = {${verilog} '\\0'};
constexpr char blif[] = {${blif} '\\0'};
}  // namespace
std::string_view verilog_cells() { return {verilog, sizeof verilog - 1}; }
std::string_view blif_cells() { return {blif, sizeof blif - 1}; }
}  // namespace kestrane::exporter
")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)

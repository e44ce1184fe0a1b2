#include <cstdint>
#include <string_view>

#include "driver/driver.h"
#include "index/entity_index.h"
#include "netlist/netlist.h"

namespace kestrane {

namespace {

// Writes the header lines as the index's words give them.
class HeaderWriter final : public IndexEvents {
 public:
  explicit HeaderWriter(OutputStream& out) : out_(out) {}

  // The model's directive waits for its name, which the file may lack.
  void construct(IndexConstruct construct, std::string_view,
                 IndexPlace) override {
    if (construct != IndexConstruct::model) out_.write(directive_of(construct));
  }
  void model(std::string_view name, IndexPlace) override {
    out_.write(directive_of(IndexConstruct::model));
    out_.write(name);
    out_.put('\n');
  }
  void name(std::string_view name, bool more, IndexPlace) override {
    out_.write(name);
    if (more) out_.put(' ');
  }
  void bus_name(std::string_view name, std::int64_t low, std::int64_t high,
                IndexPlace) override {
    // A range may span the whole int range: once a write has failed the
    // rest would only cost time.
    for (std::int64_t i = low; i <= high && !out_.failed(); ++i) {
      out_.write(name);
      out_.put('(');
      out_.write_int(i);
      out_.write(") ");
    }
  }
  void list_end() override { out_.put('\n'); }

 private:
  OutputStream& out_;
};

}  // namespace

bool write_model_header(OutputStream& out, int index_fd, const char* input) {
  if (index_fd >= 0) {
    HeaderWriter writer(out);
    return read_entity_index(index_fd, writer);
  }
  out.write(directive_of(IndexConstruct::model));
  out.write(model_name_from_path(input));
  out.put('\n');
  return true;
}

void write_clock_section(OutputStream& out) {
  if (netlist.clock_table.count() > 0) {
    out.write(".clock ");
    for (int i = 0; i < netlist.clock_table.count(); ++i) {
      out.write(netlist.clock_table.name(i));
      out.put(' ');
    }
  }
  out.write("\n\n");
}

}  // namespace kestrane

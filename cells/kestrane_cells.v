// Kestrane's cell library: one module per storage-element cell, ports
// named as its pins. Written by cellgen; do not edit.
// q starts at 0, as a BLIF .latch does.

// --latch(C_low,D)
module L_al(d, c, q);
  input d, c;
  output q;
  reg q = 1'b0;
  always @*
    if (~c) q = d;
endmodule

// --latch(C_high,D)
module L_ah(d, c, q);
  input d, c;
  output q;
  reg q = 1'b0;
  always @*
    if (c) q = d;
endmodule

// --latch(CE,C_low,D)
module L_CE_al(c, ce, d, q);
  input c, ce, d;
  output q;
  reg q = 1'b0;
  wire g = c | ce;
  always @*
    if (~g) q = d;
endmodule

// --latch(CE,C_high,D)
module L_CE_ah(c, ce, d, q);
  input c, ce, d;
  output q;
  reg q = 1'b0;
  wire g = c | ce;
  always @*
    if (g) q = d;
endmodule

// --latch(R,S,C_low,D)
module L_R_S_al(s, d, c, r, q);
  input s, d, c, r;
  output q;
  reg q = 1'b0;
  always @*
    if (s) q = 1'b1;
    else if (~c) q = d;
    else if (r) q = 1'b0;
endmodule

// --latch(R,S,C_high,D)
module L_R_S_ah(s, d, c, r, q);
  input s, d, c, r;
  output q;
  reg q = 1'b0;
  always @*
    if (s) q = 1'b1;
    else if (c) q = d;
    else if (r) q = 1'b0;
endmodule

// --latch(R,S,CE,C_low,D)
module L_R_S_CE_al(c, ce, s, d, r, q);
  input c, ce, s, d, r;
  output q;
  reg q = 1'b0;
  wire g = c & ce;
  always @*
    if (s) q = 1'b1;
    else if (~g) q = d;
    else if (r) q = 1'b0;
endmodule

// --latch(R,S,CE,C_high,D)
module L_R_S_CE_ah(c, ce, s, d, r, q);
  input c, ce, s, d, r;
  output q;
  reg q = 1'b0;
  wire g = c & ce;
  always @*
    if (s) q = 1'b1;
    else if (g) q = d;
    else if (r) q = 1'b0;
endmodule

// --flip-flop(C_low,D)
module FF_fe(q, d, c);
  input d, c;
  output q;
  reg q = 1'b0;
  reg g = 1'b0;
  always @* g = c;
  always @(negedge g)
    q <= d;
endmodule

// --flip-flop(C_high,D)
module FF_re(q, d, c);
  input d, c;
  output q;
  reg q = 1'b0;
  always @(posedge c)
    q <= d;
endmodule

// --flip-flop(CE,C_low,D)
module FF_CE_fe(c, ce, q, d);
  input c, ce, d;
  output q;
  reg q = 1'b0;
  reg g = 1'b0;
  always @* g = c & ce;
  always @(negedge g)
    q <= d;
endmodule

// --flip-flop(CE,C_high,D)
module FF_CE_re(c, ce, q, d);
  input c, ce, d;
  output q;
  reg q = 1'b0;
  wire g = c & ce;  // gated clock
  always @(posedge g)
    q <= d;
endmodule

// --flip-flop(C_low,R,S,D)
module FF_fe_R_S(q, s, d, r, c);
  input s, d, r, c;
  output q;
  reg q = 1'b0;
  reg g = 1'b0;
  always @* g = c;
  always @(negedge g)
    q <= s | d;
endmodule

// --flip-flop(C_high,R,S,D)
module FF_re_R_S(q, s, d, r, c);
  input s, d, r, c;
  output q;
  reg q = 1'b0;
  always @(posedge c)
    q <= s | d;
endmodule

// --flip-flop(CE,C_low,R,S,D)
module FF_CE_fe_R_S(c, ce, q, s, r, d);
  input c, ce, s, r, d;
  output q;
  reg q = 1'b0;
  reg g = 1'b0;
  always @* g = c & ce;
  always @(negedge g)
    q <= s | d;
endmodule

// --flip-flop(CE,C_high,R,S,D)
module FF_CE_re_R_S(c, ce, q, s, r, d);
  input c, ce, s, r, d;
  output q;
  reg q = 1'b0;
  wire g = c & ce;  // gated clock
  always @(posedge g)
    q <= s | d;
endmodule

// --flip-flop(R,C_low,S,D)
module FF_R_fe_S(q, s, d, r, c);
  input s, d, r, c;
  output q;
  reg q = 1'b0;
  reg g = 1'b0;
  always @* g = c;
  always @(negedge g or posedge r)
    if (r) q <= 1'b0;
    else q <= s | d;
endmodule

// --flip-flop(R,C_high,S,D)
module FF_R_re_S(q, s, d, r, c);
  input s, d, r, c;
  output q;
  reg q = 1'b0;
  always @(posedge c or posedge r)
    if (r) q <= 1'b0;
    else q <= s | d;
endmodule

// --flip-flop(CE,R,C_low,S,D)
module FF_CE_R_fe_S(ce, q, s, c, r, d);
  input ce, s, c, r, d;
  output q;
  reg q = 1'b0;
  reg m = 1'b0;  // the master latch
  // The set reaches the master on the ungated clock.
  always @*
    if (c & ce) m = d | (s & c);
    else if (s & c) m = 1'b1;
    else if (r) m = 1'b0;
  always @*
    if (~(c & ce)) q = m;
    else if (r) q = 1'b0;
endmodule

// --flip-flop(CE,R,C_high,S,D)
module FF_CE_R_re_S(ce, q, s, c, r, d);
  input ce, s, c, r, d;
  output q;
  reg q = 1'b0;
  reg m = 1'b0;  // the master latch
  // The set reaches the master on the ungated clock.
  always @*
    if (~(c & ce)) m = d | (s & ~c);
    else if (s & ~c) m = 1'b1;
    else if (r) m = 1'b0;
  always @*
    if (c & ce) q = m;
    else if (r) q = 1'b0;
endmodule

// --flip-flop(R,S,C_low,D)
module FF_R_S_fe(q, s, d, r, c);
  input s, d, r, c;
  output q;
  reg q = 1'b0;
  reg g = 1'b0;
  always @* g = c;
  // Set wins while both are active; released, it leaves the reset.
  wire rr = r & ~s;
  always @(negedge g or posedge s or posedge rr)
    if (s) q <= 1'b1;
    else if (rr) q <= 1'b0;
    else q <= d;
endmodule

// --flip-flop(R,S,C_high,D)
module FF_R_S_re(q, s, d, r, c);
  input s, d, r, c;
  output q;
  reg q = 1'b0;
  // Set wins while both are active; released, it leaves the reset.
  wire rr = r & ~s;
  always @(posedge c or posedge s or posedge rr)
    if (s) q <= 1'b1;
    else if (rr) q <= 1'b0;
    else q <= d;
endmodule

// --flip-flop(CE,R,S,C_low,D)
module FF_CE_R_S_fe(c, ce, q, s, d, r);
  input c, ce, s, d, r;
  output q;
  reg q = 1'b0;
  reg g = 1'b0;
  always @* g = c & ce;
  // Set wins while both are active; released, it leaves the reset.
  wire rr = r & ~s;
  always @(negedge g or posedge s or posedge rr)
    if (s) q <= 1'b1;
    else if (rr) q <= 1'b0;
    else q <= d;
endmodule

// --flip-flop(CE,R,S,C_high,D)
module FF_CE_R_S_re(c, ce, q, s, d, r);
  input c, ce, s, d, r;
  output q;
  reg q = 1'b0;
  wire g = c & ce;  // gated clock
  // Set wins while both are active; released, it leaves the reset.
  wire rr = r & ~s;
  always @(posedge g or posedge s or posedge rr)
    if (s) q <= 1'b1;
    else if (rr) q <= 1'b0;
    else q <= d;
endmodule

// --flip-flop(S,C_low,R,D)
module FF_S_fe_R(q, s, d, c, r);
  input s, d, c, r;
  output q;
  reg q = 1'b0;
  reg g = 1'b0;
  always @* g = c;
  always @(negedge g or posedge s)
    if (s) q <= 1'b1;
    else q <= d;
endmodule

// --flip-flop(S,C_high,R,D)
module FF_S_re_R(q, s, d, c, r);
  input s, d, c, r;
  output q;
  reg q = 1'b0;
  always @(posedge c or posedge s)
    if (s) q <= 1'b1;
    else q <= d;
endmodule

// --flip-flop(CE,S,C_low,R,D)
module FF_CE_S_fe_R(c, ce, q, s, d, r);
  input c, ce, s, d, r;
  output q;
  reg q = 1'b0;
  reg g = 1'b0;
  always @* g = c & ce;
  always @(negedge g or posedge s)
    if (s) q <= 1'b1;
    else q <= d;
endmodule

// --flip-flop(CE,S,C_high,R,D)
module FF_CE_S_re_R(c, ce, q, s, d, r);
  input c, ce, s, d, r;
  output q;
  reg q = 1'b0;
  wire g = c & ce;  // gated clock
  always @(posedge g or posedge s)
    if (s) q <= 1'b1;
    else q <= d;
endmodule

// Loads mem.mem with $readmemh into a 32768 x 16 memory, as users of the
// assembler do, and checks it against the BIN file, which this testbench
// reads itself: word i must be the i-th big-endian byte pair of the file (a
// trailing single byte has no word), and every word beyond the last one must
// still be x, untouched by the load.
//
//   vvp mem_tb.vvp +bin=prog.bin [+mem=mem.mem]
// prints "words N" and "PASS", or a "FAIL" line for each mismatch.
module mem_tb;
  reg [15:0] mem [0:32767];
  reg [8*1024:1] bin_name;
  reg [8*1024:1] mem_name;
  integer fd, hi, lo, n, i, errors;
  reg done;

  initial begin
    if (!$value$plusargs("bin=%s", bin_name)) begin
      $display("FAIL: no +bin=FILE");
      $finish;
    end
    if (!$value$plusargs("mem=%s", mem_name)) mem_name = "mem.mem";
    $readmemh(mem_name, mem);

    fd = $fopen(bin_name, "rb");
    if (fd == 0) begin
      $display("FAIL: cannot open the BIN file");
      $finish;
    end
    n = 0;
    errors = 0;
    done = 0;
    while (!done && n < 32768) begin
      hi = $fgetc(fd);
      lo = hi == -1 ? -1 : $fgetc(fd);
      if (lo == -1) begin
        done = 1;
      end else begin
        if (mem[n] !== {hi[7:0], lo[7:0]}) begin
          $display("FAIL: word %0d is %h, the BIN file has %h", n, mem[n], {hi[7:0], lo[7:0]});
          errors = errors + 1;
        end
        n = n + 1;
      end
    end
    $fclose(fd);

    for (i = n; i < 32768; i = i + 1)
      if (mem[i] !== 16'bx) begin
        if (errors < 20) $display("FAIL: word %0d beyond the program was loaded: %h", i, mem[i]);
        errors = errors + 1;
      end

    $display("words %0d", n);
    if (errors == 0) $display("PASS");
    $finish;
  end
endmodule

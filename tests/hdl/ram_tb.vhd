-- Reads every word of the program memory described by the filled template
-- (entity program_ram in mem.sch) through its read port, so that each word
-- is rebuilt from the sixteen 256-bit INIT bit planes of its block, and
-- checks it against the word mem.mem holds for that address (0 past the
-- words of mem.mem).
--
--   ghdl -r --std=08 ram_tb -gBLOCKS=N [-gMEM_FILE=mem.mem]
-- BLOCKS is the number of 256-word blocks the template fills. A mismatch
-- ends the run with a failure; "PASS" is reported at the end.
library ieee;
use ieee.std_logic_1164.all;
use ieee.numeric_std.all;
use std.textio.all;

entity ram_tb is
  generic (
    BLOCKS   : positive := 1;
    MEM_FILE : string := "mem.mem");
end entity ram_tb;

architecture test of ram_tb is
  type words is array (0 to 32767) of std_logic_vector(15 downto 0);

  signal clk  : std_logic := '0';
  signal addr : std_logic_vector(11 downto 0) := (others => '0');
  signal din  : std_logic_vector(15 downto 0) := (others => '0');
  signal dout : std_logic_vector(15 downto 0);
begin
  ram : entity work.program_ram
    port map (clk => clk, we => '0', addr => addr, din => din, dout => dout);

  check : process
    file image      : text;
    variable l      : line;
    variable w      : std_logic_vector(15 downto 0);
    variable ok     : boolean;
    variable count  : natural := 0;
    variable expect : words := (others => (others => '0'));
  begin
    file_open(image, MEM_FILE, read_mode);
    readline(image, l);
    assert l'length >= 5 and l(1 to 5) = "@0000"
      report "mem.mem does not begin with @0000" severity failure;
    while not endfile(image) loop
      readline(image, l);
      hread(l, w, ok);
      assert ok report "bad word in line " & integer'image(count + 2) & " of mem.mem"
        severity failure;
      expect(count) := w;
      count := count + 1;
    end loop;
    file_close(image);
    report "words " & integer'image(count);

    for i in 0 to BLOCKS * 256 - 1 loop
      addr <= std_logic_vector(to_unsigned(i, addr'length));
      wait for 5 ns;
      clk <= '1';
      wait for 5 ns;
      clk <= '0';
      assert dout = expect(i)
        report "word " & integer'image(i) & " is " & to_hstring(dout) & ", mem.mem has " &
               to_hstring(expect(i))
        severity failure;
    end loop;
    report "PASS";
    wait;
  end process check;
end architecture test;

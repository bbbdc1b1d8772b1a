# OS2::Process: constants, usage texts, application types and a detached process.
use strict;
use warnings;
use Test::More;
use FindBin;
use lib "$FindBin::Bin/../../tests/perl";
use ToolsetTest qw(run_perl scratch_dir usage_croaks);
use POSIX ();
use OS2::Process;

my %constants = (
  P_BACKGROUND => 0x1000, P_DEBUG => 3, P_DEFAULT => 0, P_DETACH => 5, P_FOREGROUND => 0,
  P_FULLSCREEN => 0x300, P_MAXIMIZE => 0x200, P_MINIMIZE => 0x100, P_NOCLOSE => 0x2000,
  P_NOSESSION => 0x4000, P_NOWAIT => 1, P_OVERLAY => 2, P_PM => 6, P_QUOTE => 0x10000,
  P_SESSION => 4, P_TILDE => 0x20000, P_UNRELATED => 0x40000, P_WAIT => 0, P_WINDOWED => 0x400,
  T_NOTWINDOWCOMPAT => 1, T_WINDOWCOMPAT => 2, T_WINDOWAPI => 3, T_BOUND => 8, T_DLL => 0x10,
  T_DOS => 0x20, T_PHYSDRV => 0x40, T_VIRTDRV => 0x80, T_PROTDLL => 0x100, T_32BIT => 0x4000,
);
for my $name (sort keys %constants) {
  $! = 5;
  is(OS2::Process::constant($name, 0), $constants{$name}, "constant $name");
  is($! + 0, 0, "$name leaves \$! at 0");
}
for my $name ('X_WAIT', 'P_wait', 'T_', 'FAPPTYP_NOTSPEC', 'P_WAITX', '') {
  $! = 0;
  is(OS2::Process::constant($name, 0), 0, "unknown constant '$name'");
  is($! + 0, POSIX::EINVAL, "'$name' sets \$! to EINVAL");
}

my @usage = (
  ['constant', 'name, arg', [], ['P_WAIT'], ['P_WAIT', 0, 1]],
  ['my_type', '', [1]],
  ['file_type', 'path', [], [1, 2]],
  ['process_entry', '', [1]],
  ['set_title', 's', [], [1, 2]],
);
usage_croaks('OS2::Process', @usage);

# Application types.
my $dir = scratch_dir();
sub put {
  my ($name, $bytes) = @_;
  open(my $fh, '>:raw', "$dir/$name") or die;
  print $fh $bytes;
  close $fh;
  return "$dir/$name";
}
# A DOS stub whose new header at 0x80 is an LX header with module flags $flags.
sub lx { my ($flags) = @_; my $b = "MZ" . ("\0" x 0x3a) . pack('V', 0x80) . ("\0" x 0x40);
         return $b . "LX\0\0" . ("\0" x 12) . pack('V', $flags) . ("\0" x 0xac); }

my $perl_type = OS2::Process::file_type($^X);
is($perl_type, $constants{T_32BIT} | $constants{T_WINDOWCOMPAT}, 'perl itself: a 32-bit text-mode program');
is(OS2::Process::file_type(put('pm.exe', lx(0x300))), 0x4003, 'LX PM program: T_32BIT with T_WINDOWAPI');
is(OS2::Process::file_type(put('lib.dll', lx(0x8000))), 0x4010, 'LX DLL');
my @failures = (
  [put('bad.exe', lx(0x2300)), qr/^EXE marked invalid at /],
  [put('script', "#!/bin/sh\n"), qr/^Invalid EXE signature at /],
  ["$dir/missing", qr/^DosQueryAppType err 2 at /],
);
for my $f (@failures) {
  my ($path, $want) = @$f;
  $! = 0;
  eval { OS2::Process::file_type($path) };
  like($@, $want, "file_type of $path croaks");
  is($! + 0, 12345679, "and leaves the OS/2 marker in \$!");
}

# A process with no controlling terminal is detached and has no task-list entry.
my $code = 'use POSIX; POSIX::setsid(); use OS2::Process; print OS2::Process::my_type(), "\n";'
  . ' eval { OS2::Process::process_entry() }; print $@;'
  . ' eval { OS2::Process::set_title("x") }; print $@;';
my ($status, $out, $err) = run_perl($code);
is($status, 0, 'detached child ran') or diag($err);
is($out, "DETACH\nWinQuerySwitchHandle err 4614 at -e line 1.\nWinQuerySwitchHandle err 4614 at -e line 1.\n",
   'detached: my_type and the missing task-list entry');

done_testing();

package ToolsetTest;
# Shared support of the Perl modules' tests: running Perl code in a child perl and
# finding the build tree's files.
use strict;
use warnings;
use Exporter 'import';
use File::Temp ();
our @EXPORT_OK = qw(run_perl build_dir scratch_dir rexx_test_function usage_croaks);

sub build_dir { $ENV{TOOLSET_BUILD_DIR} or die "TOOLSET_BUILD_DIR is not set\n" }

# A fresh directory under the build tree's scratch area.
sub scratch_dir {
  my $base = $ENV{TOOLSET_SCRATCH_DIR} || build_dir() . '/scratch';
  mkdir $base unless -d $base;
  return File::Temp::tempdir('perltest-XXXXXX', DIR => $base, CLEANUP => 1);
}

# Runs `code` in a child perl with the given extra environment; returns
# (exit status, standard output, standard error).
sub run_perl {
  my ($code, %env) = @_;
  my $dir = scratch_dir();
  my ($out, $err) = ("$dir/out", "$dir/err");
  my $pid = fork() // die "fork: $!";
  if ($pid == 0) {
    $ENV{$_} = $env{$_} for keys %env;
    delete $ENV{$_} for grep { !defined $env{$_} } keys %env;
    open(STDOUT, '>', $out) or die;
    open(STDERR, '>', $err) or die;
    exec($^X, '-e', $code) or die "exec: $!";
  }
  waitpid($pid, 0);
  my $status = $?;
  return ($status, slurp($out), slurp($err));
}

sub slurp {
  open(my $fh, '<:raw', $_[0]) or return '';
  local $/;
  my $s = <$fh>;
  return defined $s ? $s : '';
}

# The address of one of the test library's REXX-style functions.
sub rexx_test_function {
  my ($name) = @_;
  require DynaLoader;
  my $file = build_dir() . '/tests/perl/perltest_rexx.so';
  my $handle = DynaLoader::dl_load_file($file, 0) or die DynaLoader::dl_error();
  return DynaLoader::dl_find_symbol($handle, $name) || die "$name not in $file\n";
}

# Checks that each function croaks with its usage text for each of the wrong
# argument lists: rows of [function, parameter text, [args]...], in package $package.
sub usage_croaks {
  my ($package, @rows) = @_;
  for my $row (@rows) {
    my ($f, $params, @bad) = @$row;
    no strict 'refs';
    for my $args (@bad) {
      eval { &{"${package}::$f"}(@$args) };
      Test::More::like($@, qr/^\QUsage: ${package}::$f($params)\E at /, "$f with " . @$args . " arguments");
    }
  }
}

1;

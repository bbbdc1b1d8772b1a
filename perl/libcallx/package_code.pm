# Functions of a library written to the REXX external-function interface, called by
# name through their addresses:
#   my $dll = OS2::DLL->load('libname.so', @directories) or die;
#   my $result = $dll->FunctionName(@arguments);   # or $dll->call('FunctionName', ...)
# A library is looked for in the directories given, then as the loader finds it.
use Carp ();
our $AUTOLOAD;

sub load {
  my ($class, $name, @directories) = @_;
  my @candidates = $name =~ m{/} ? ($name) : ((grep { -f } map { "$_/$name" } @directories), $name);
  for my $file (@candidates) {
    my $handle = DynaLoader::dl_load_file($file, 0) or next;
    return bless { name => $name, file => $file, handle => $handle }, $class;
  }
  return undef;
}

sub call {
  my ($self, $function, @arguments) = @_;
  my $address = DynaLoader::dl_find_symbol($self->{handle}, $function)
    or Carp::croak("No function $function in $self->{name}");
  return OS2::DLL::_call($function, $address, '', @arguments);
}

sub AUTOLOAD {
  my $self = shift;
  (my $function = $AUTOLOAD) =~ s/.*:://;
  return if $function eq 'DESTROY';
  Carp::croak("Undefined subroutine &$AUTOLOAD called") unless ref $self;
  return $self->call($function, @_);
}

# LOGONX: constants, messages, usage texts, and logons against the test's own PAM
# configuration (pam_wrapper with pam_matrix: alice/Secret1 and bob/hunter2).
use strict;
use warnings;
use Test::More;
use FindBin;
use lib "$FindBin::Bin/../../tests/perl";
use ToolsetTest qw(scratch_dir usage_croaks);
use POSIX ();
use LOGONX;

$ENV{XDG_RUNTIME_DIR} = scratch_dir();

my %constants = (
  UPM_ACTIVE => 0xFB19, UPM_ADMIN => 2, UPM_ALL => 22, UPM_BAD_AUTHCHECK => 0xFB07,
  UPM_BAD_PARAMETER => 0xFB06, UPM_BAD_TYPE => 0xFB02, UPM_CONFIG => 1, UPM_DNODE => 2,
  UPM_DOMAIN => 3, UPM_DOMAIN_MAX_FORCE => 4, UPM_DOMAIN_VERBOSE => 5, UPM_DUP_ULP_ENTRY => 0xFB25,
  UPM_ERROR_MORE_DATA => 0xFB23, UPM_ERROR_NONVAL_LOGON => 0xFB29, UPM_FAIL_SECURITY => 0xFB05,
  UPM_FL_DOMVER => 3, UPM_FL_LOCVER => 1, UPM_FL_NOVER => 2, UPM_LOCAL => 1, UPM_LOCAL_HPFS => 21,
  UPM_LOGGED => 0xFB12, UPM_LOGGED_ELSEWHERE => 0xFB16, UPM_LOG_CANCEL => 0xFB08,
  UPM_LOG_FILE_NOT_FOUND => 0xFB04, UPM_LOG_INPROC => 0xFB01, UPM_MAX_ENT_EXCEEDED => 0xFB24,
  UPM_MAX_ULP_EXCEEDED => 0xFB26, UPM_NODISK => 0xFB27, UPM_NOMEM => 0xFB03, UPM_NOT_LOGGED => 0xFB10,
  UPM_OK => 0, UPM_OPEN_SESSIONS => 0xFB14, UPM_PASSWORD_EXP => 0xFB17, UPM_PRIV_ADMIN => 2,
  UPM_PRIV_LOCAL_ADMIN => 9, UPM_PRIV_USER => 1, UPM_PROF_NOT_FOUND => 0xFB28, UPM_PWDLEN => 10,
  UPM_REMLEN => 17, UPM_SS_BUSY => 0xFB21, UPM_SS_DEAD => 0xFB22, UPM_SS_PWDEXPWARNING => 0xFB20,
  UPM_SYS_ERROR => 0xFB13, UPM_UIDLEN => 10, UPM_ULP_LOADED => 0xFB15, UPM_UNAVAIL => 0xFB18,
  UPM_USER => 3,
);
for my $name (sort keys %constants) {
  $! = 5;
  is(LOGONX::constant($name, 0), $constants{$name}, "constant $name");
  is($! + 0, 0, "$name leaves \$! at 0");
}
for my $name ('UPM_NOPE', 'upm_ok', '') {
  is(LOGONX::constant($name, 0), 0, "unknown constant '$name'");
  is($! + 0, POSIX::EINVAL, "'$name' sets \$! to EINVAL");
}

my %texts = (
  0 => "Successful.",
  0xFB01 => "Another logon is in process.",
  0xFB02 => "Bad remotetype.",
  0xFB03 => "Cannot allocate required memory.",
  0xFB04 => "An execute file could not be found.",
  0xFB05 => "User not logged, failed security clearance.",
  0xFB06 => "A parameter passed was invalid.",
  0xFB07 => "Authcheck was not valid.",
  0xFB08 => "User has canceled from the logon panel.",
  0xFB10 => "A logon has not occured for this userid.",
  0xFB12 => "A domain logon is currently active.",
  0xFB13 => "An unexpected system error.",
  0xFB14 => "The domain logoff failed, The domain logon has active sessions.",
  0xFB15 => "The local logon failed, a local logon with a user logon profile is active.",
  0xFB16 => "The domain logon failed, the userid is already logged on the domain.",
  0xFB17 => "The users password is expired.",
  0xFB18 => "The logon failed, The remote node or server could not be contacted to process the logon request.",
  0xFB19 => "The domain logon or logoff failed, a domain logon, logoff or net command is in process.",
  0xFB20 => "The local logon succeeded. The users password is expired.",
  0xFB21 => "The local logon failed. The Local security was busy.",
  0xFB22 => "The local logon failed. Local security has terminated unexpectedly.",
  0xFB23 => "More data is available, the buffer provided is not large enough.",
  0xFB24 => "Update failed, the input buffer contains more than 16 entries.",
  0xFB25 => "Two or more entries with the same remote name and user ID were detected.",
  0xFB26 => "Database contains maximum number entries",
  0xFB27 => "Insufficient disk space was available to process this request",
  0xFB28 => "Did not find user logon profile for user ID.",
  0xFB29 => "Non validated Lan Server logons are not allowed with server service started",
);
for my $code (sort { $a <=> $b } keys %texts) {
  my $signed = $code >= 0x8000 ? $code - 0x10000 : $code;
  is(LOGONX::message($signed), $texts{$code}, sprintf('message 0x%04X', $code));
}
is(LOGONX::message(-1279), 'Another logon is in process.', 'message(-1279)');
is(LOGONX::message(-1), 'UPM error code 0xFFFFFFFF.', 'a negative code without a text');
is(LOGONX::message(-0x4000), 'UPM error code 0xFFFFC000.', 'another one');
is(LOGONX::message(2), 'SYS0002: The system cannot find the file specified.', 'an OS/2 system message');
is(LOGONX::message(9999), 'OS/2 system error code 9999', 'a system message that is not in the table');
is(LOGONX::message(0xFB05), 'OS/2 system error code 64261', 'positive numbers are system messages');

my @usage = (
  ['constant', 'name,arg', [1], [1, 2, 3]],
  ['local_user', '', [1]],
  ['user_list', 'remote_node="",remote_type=UPM_LOCAL', [1, 2, 3]],
  ['logoff', 'userid,remote_node="",remote_type=UPM_LOCAL', [], [1, 2, 3, 4]],
  ['logoff_user', 'userid,remote_node="",remote_type=UPM_LOCAL', [], [1, 2, 3, 4]],
  ['local_logon', '', [1]],
  ['logon', 'userid,password,auth_check=UPM_USER,remote_node="",remote_type=UPM_LOCAL', [1], [1 .. 6]],
  ['logon_user', 'userid,password,remote_node="",remote_type=UPM_LOCAL', [1], [1 .. 5]],
  ['error', '', [1]],
  ['message', 'code', [], [1, 2]],
);
usage_croaks('LOGONX', @usage);

# Failures that need no PAM.
is_deeply([LOGONX::user_list()], [], 'no users logged on: the empty list');
is_deeply([LOGONX::local_user()], [], 'no local user');
is(LOGONX::error(), -1264, 'error: UPM_NOT_LOGGED as a signed number');
is(LOGONX::error(), 0, 'error again: reset to 0');
for my $c (
  ['a remote node', ['alice', 'Secret1', 3, 'server', 2], -1256],
  ['a domain', ['alice', 'Secret1', 3, 'domain', 3], -1256],
  ['a bad remote type', ['alice', 'Secret1', 3, '', 9], -1278],
  ['a bad authorisation check', ['alice', 'Secret1', 7], -1273],
  ['a user identifier of 9 characters', ['abcdefghi', 'Secret1'], -1274],
  ['a password of 9 characters', ['alice', 'Secret123'], -1274],
  ['a password holding a NUL', ['alice', "Sec\0ret1"], -1274],
) {
  my ($what, $args, $code) = @$c;
  is(LOGONX::logon(@$args), 0, "logon with $what fails");
  is(LOGONX::error(), $code, "with its UPM code");
}
is_deeply([LOGONX::user_list('x' x 18)], [], 'a node name too long for the user list');
is(LOGONX::error(), -1274, 'is a bad parameter');
is(LOGONX::logoff('alice', 'server', 2), 0, 'remote logoff');
is(LOGONX::error(), -1256, 'cannot reach the node');

SKIP: {
  skip 'pam_wrapper is not preloaded (libpam-wrapper missing?)', 1 unless ($ENV{PAM_WRAPPER} // '') eq '1';
  is(LOGONX::logon('alice', 'wrong'), 0, 'a wrong password is refused');
  my $code = LOGONX::error();
  is($code, -1275, 'with UPM_FAIL_SECURITY');
  is(LOGONX::message($code), 'User not logged, failed security clearance.', 'and its text');
  is_deeply([LOGONX::local_user()], [], 'nobody logged on after it');
  is(LOGONX::error(), -1264, '(not logged)');

  is(LOGONX::logon('alice', 'Secret1'), 1, 'a good logon, two arguments');
  is(LOGONX::error(), 0, 'leaves no error');
  is_deeply([LOGONX::local_user()], ['alice', 1], 'the local user and its type');
  is_deeply([LOGONX::local_logon()], ['alice', 1], 'the local logon reports it too');
  is_deeply([LOGONX::user_list()], ['alice', '', 1, 0], 'the user list: id, node, type, session');
  is_deeply([LOGONX::user_list('', 22)], ['alice', '', 1, 0], 'all nodes');
  is(LOGONX::logon_user('bob', 'hunter2'), 0, 'a second local logon is refused');
  is(LOGONX::error(), -1259, 'with UPM_ULP_LOADED');
  is(LOGONX::logoff('bob'), 0, 'logoff of a user not logged on');
  is(LOGONX::error(), -1264, 'UPM_NOT_LOGGED');
  is(LOGONX::logoff('alice'), 1, 'logoff');
  is_deeply([LOGONX::user_list()], [], 'the user list is empty again');
  is(LOGONX::logon_user('bob', 'hunter2', '', 1), 1, 'logon_user');
  is_deeply([LOGONX::local_user()], ['bob', 1], 'bob is the local user');
  is(LOGONX::logoff_user('bob', ''), 1, 'logoff_user');
}

done_testing();

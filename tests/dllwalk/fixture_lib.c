// A library that a dllwalk test program needs; it needs a second one itself.
int dllwalk_fixture_inner(int x);
int dllwalk_fixture_outer(int x) { return dllwalk_fixture_inner(x) * 2; }

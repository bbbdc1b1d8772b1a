// A program that needs the dllwalk test library; dllwalk only reads it.
int dllwalk_fixture_outer(int x);
int main(void) { return dllwalk_fixture_outer(1) == 4 ? 0 : 1; }

// Placeholder: filled in by the tests that use it.
int main() { return 77; }

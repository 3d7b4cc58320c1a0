// Written by the utility's own change.
int main() { return 0; }

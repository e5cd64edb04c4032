// The program's entry point; the driver itself lives in the library.
int main() { return 0; }

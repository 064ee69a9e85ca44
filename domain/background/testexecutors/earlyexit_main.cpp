// A program that ends before it says ready.
int main() { return 3; }

// The program that the suites' precompiled headers are made with; it does
// nothing.
int main() {
    return 0;
}

#include <cstdio>

int main(int argc, char** argv) {
    (void)argv;
    std::fprintf(stderr, "Mastrel: the %s is not built yet; this program only proves the build.\n",
                 argc > 1 ? "firmware-set road" : "production window");
    return 2;
}

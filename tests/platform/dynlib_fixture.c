/* A library with one plain export and one whose name carries a leading
   underscore, as some Windows toolchains export C functions. */
int Plain(void) {
    return 41;
}
int _Underscored(void) {
    return 42;
}

// The library that the program's precompiled headers are made with; it holds
// nothing.

// Plain text helpers: a character's n-th place, a file name's extension and
// the label text block.
#pragma once

#include <cstddef>

// Index of the n-th (from 1) occurrence of ch in text; 0 when there are fewer.
int FindNthChar(const char* text, char ch, int n);

// Appends "." and ext to name unless it already ends in ".ext" (any case).
// 1, or 0 when the result would not fit in size bytes (name unchanged).
int EnsureFileExtension(char* name, size_t size, const char* ext);

// 1 when block (size bytes, 1024 used) holds 8 label lines of 12 characters
// ('0' or above) with CR LF after each of the first seven.
int CheckLabelTextBlock(const char* block, size_t size);

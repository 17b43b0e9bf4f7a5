// ATA IDENTIFY texts: each 16-bit word holds two characters with the second
// in its low byte, so every byte pair reads swapped; drives pad short texts
// with blanks.
#pragma once

#include <cstddef>
#include <string>

// Copies bytes bytes exchanging the two bytes of each pair, the way a text
// goes into or comes out of IDENTIFY words. An odd last byte is not written.
// source and target may be the same.
void SwapBytePairs(const void* source, void* target, size_t bytes);

// A fixed-size text field before it is swapped in: the text up to its NUL
// (never past capacity), cut or padded with fill to size characters.
std::string PaddedText(const char* text, size_t capacity, size_t size, char fill);

// The field's characters in reading order, all of them (padding and NULs
// kept); an odd last byte is left out.
std::string AtaText(const void* field, size_t bytes);

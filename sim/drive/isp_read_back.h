// A firmware that answers the host's reads of its ISP copies wrongly while
// the copies themselves stay whole in the flash, so that the ROM code still
// boots them: as a drive with failing firmware answers, each read with good
// status.
//
//   IspReadBack=Erased   ; every page of an ISP copy reads erased (0xFF)
//   IspReadBack=Random   ; every page of an ISP copy reads noise
//   IspReadBack=Cut      ; the copy reads whole up to the middle of its image,
//                        ; erased from there on
//   IspReadBack=PageCut  ; every page read gives the first half of the page,
//                        ; erased after it (a transfer cut short inside the page)
//   IspReadBackPages=17-63 ; only these pages of a copy's block (first-last, or one
//                        ; page) read so; the others read whole (default: every page)
#pragma once

#include <cstdint>
#include <string>

namespace sim {

class RigFile;

enum class IspReadBack : uint8_t { kWhole, kErased, kRandom, kCut, kPageCut };

// The pages of a copy's block that a read-back fault touches.
struct IspReadBackPages {
    uint32_t first = 0;
    uint32_t last = UINT32_MAX;

    bool Holds(uint32_t page) const { return page >= first && page <= last; }
};

// Reads the keys above from a drive's section: nullptr, or the key whose
// value is not valid.
const char* ParseIspReadBackKey(const RigFile& file, const std::string& section, IspReadBack* out,
                                IspReadBackPages* pages);

// Puts the fault into the `length` bytes a read of an ISP copy answered, at
// place `at` of the copy (its pages or units in the order the image lies in
// them); from place `middle` on the read lies past the middle of the image.
// seed tells the reads apart: the same read always gives the same noise.
void SpoilIspRead(IspReadBack fault, uint32_t at, uint32_t middle, uint32_t seed, uint8_t* bytes,
                  uint32_t length);

// Noise: the same seed always gives the same bytes.
void FillNoise(uint32_t seed, uint8_t* bytes, uint32_t length);

}  // namespace sim

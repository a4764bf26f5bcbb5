#pragma once
// The "tok" mesh file, our own versioned little-endian format, written and read field by field.
//
//   offset  field
//   0       4 bytes  magic "NTOK"
//   4       u32      version, 1
//   8       u32      vertex count V (at most 2^22)
//           V x { i32 x, i32 y }                      world units, within +-2^24
//           u32      face count F (at most 2^22)
//           F x { u32 corner count n (3..64), n x u32 vertex index }   clockwise, strictly convex
//           u32      stored obstacle count O (at most 2^22)
//           O x { i32 position x, i32 position y, u32 corner count n (3..64), n x { i32 x, i32 y } }
//                    absolute outline corners, clockwise and convex
//   The file ends there; trailing bytes make it malformed.
// Every count is checked against the bytes left before anything is allocated.

#include "navigation/NavGeometry.h"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace Navigation
{
class iOutputStream;

namespace TokFormat
{
constexpr uint32_t VERSION = 1;

using StoredOutline = std::pair<std::vector<Point_s>, Position_s>;

void Write(const std::vector<std::vector<Point_s>>& faces, const std::vector<StoredOutline>& stored,
           iOutputStream& stream);
// False with a reason when the buffer is not a well-formed "tok" file of a known version.
bool Read(const char* pData, size_t iSize, std::vector<std::vector<Point_s>>& faces,
          std::vector<StoredOutline>& stored, std::string& sError);
} // namespace TokFormat
} // namespace Navigation

#pragma once
// Writes pictures as PNG files (libpng): 8-bit red, green, blue, alpha, rows top to bottom.

#include <cstdint>
#include <string>
#include <vector>

// False, with the reason in sError, when the file cannot be written or the picture is not
// width x height x 4 bytes.
bool WritePng(const std::string& sPath, int iWidth, int iHeight, const std::vector<uint8_t>& rgba,
              std::string& sError);

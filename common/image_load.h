#pragma once
#include <windows.h>

#include <cstddef>
#include <string>

#include "common/image_decode.h"

// Where the program's images come from: files, its own resources and bytes in memory (the
// image pack's hexadecimal texts). Everything here ends in pixels; the upload is elsewhere.

// A file by its extension: ".ico" (any case) or an icon type loads the chosen icon frame,
// anything else is decoded from its content whatever the extension says.
bool LoadImageFile(const std::string& path, DecodedImage& image);

// The bytes of a resource of `module` (nullptr: the executable); false when it is missing.
bool ReadModuleResource(HMODULE module, int resourceId, const char* typeName, std::string& bytes);

// With a path, LoadImageFile of it; otherwise the executable's resource of that id and of the
// type's resource type name ("PNG" for 4, "ICO" for 5, ...).
bool LoadImageResource(int resourceId, int typeId, const char* path, DecodedImage& image);
bool LoadImageResourceFrom(HMODULE module, int resourceId, int typeId, DecodedImage& image);

// Upper-case hexadecimal text of a PNG of the icon file's chosen frame; empty when the file is
// no readable icon.
std::string IconToPngHex(const std::string& path);

// The pixels LoadTexture uploads, from the first source given: memory bytes, else the
// hexadecimal text, else a path whose first ".ico" ends it (case as written) as an icon, else
// the file decoded from its content.
bool DecodeTextureSource(const char* path, const std::string& hexText, const unsigned char* memory,
                         std::size_t memoryLength, DecodedImage& image);

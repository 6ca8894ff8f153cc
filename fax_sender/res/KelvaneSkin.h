#pragma once
// The fax sender's pictures (:/skin/<id>.png), by the numbers of KelvaneSkin.table.

namespace k470::kelvane {

inline constexpr int kGlyphOk = 1;
inline constexpr int kGlyphCancel = 2;

// Makes the bundle visible; once before a window loads a picture (the bundle sits in a static
// library, so nothing registers it by itself). Safe to call more than once.
void InitKelvaneSkin();

}  // namespace k470::kelvane

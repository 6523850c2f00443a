// Placeholder art for the first game: the pictures and the sound that a real game keeps as files made
// in a paint program and a sound editor. They are drawn here so that the example needs no binary
// files; put your own meadow.png and hero.png into the data folder and the game uses those instead.
#pragma once
#include <string>
#include <vector>

namespace FirstGame {

// The tile sheet as a PNG file: four 32x32 tiles in a row, numbered 1 to 4 by the map (grass,
// flowers, water, sand). Needs the engine (Main::Instance()). False when it could not be written.
bool drawTileSheet(const std::string& path);
// The hero's sheet as a PNG file: one row of four 24x32 walking frames on a clear background.
bool drawHeroSheet(const std::string& path);
// A short two-note chime: the bytes of a mono 16-bit WAV file.
std::vector<unsigned char> makeChime();

} // namespace FirstGame

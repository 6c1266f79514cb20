/*
 * The function-local static builds the image once; later calls return its pointer.
 */
#include "show/builtin_song.h"

#include "data/song_data.h"
#include "music/codec/sample_codec.h"

uint8_t* BuiltinModuleImage() {
  static uint8_t* image = BuildModuleImage(SongStored, SongStoredBytes, SongStream);
  return image;
}

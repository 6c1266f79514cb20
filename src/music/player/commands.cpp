// The command table: one routine per effect and volume-column command, tick-0 and
// every-tick sections, the entries that do nothing sharing CommandNone. Only the commands
// that drive the position state machine (B, D, E6, EE) are in place here; the others are
// still CommandNone and get their routines next. Streaming thread, inside PlayerTick.
#include "music/player/commands.h"

#include "music/player/player_state.h"

namespace {

void CommandNone(ChannelRecord&) {}

// Bxx: go to order xx, row 0, at the next row boundary.
void PositionJump(ChannelRecord&) {
  PlayerState* s = Player;
  s->jumpOrder = s->cellParameter;
  s->breakRow = 0;
}

// Dxy: next order position (unless a jump is already requested), row 10x + y.
void PatternBreak(ChannelRecord&) {
  PlayerState* s = Player;
  if (s->jumpOrder == -1) s->jumpOrder = static_cast<int32_t>(s->orderPosition + 1);
  s->breakRow = 10u * (s->cellParameter >> 4) + (s->cellParameter & 15u);
}

// E6y: y = 0 marks the loop row; otherwise loop back until it has repeated y times.
void PatternLoop(ChannelRecord& ch) {
  PlayerState* s = Player;
  const uint8_t y = s->cellParameter & 15;
  if (y == 0) {
    ch.loopRow = static_cast<uint8_t>(s->row);
    return;
  }
  ch.loopCount = static_cast<uint8_t>(ch.loopCount + 1);
  if (ch.loopCount <= y) {
    s->breakRow = ch.loopRow;
    s->jumpOrder = static_cast<int32_t>(s->orderPosition);
  } else {
    ch.loopCount = 0;
    ch.loopRow = static_cast<uint8_t>(s->row + 1);
  }
}

// EEy: repeat the row y more times.
void PatternDelay(ChannelRecord&) { Player->patternDelay = Player->cellParameter & 15; }

}  // namespace

extern constexpr CommandRoutine CommandTable[] = {
    // Tick-0 effect routines, run once on the decoding tick.
    /*   0 0 arpeggio          */ CommandNone,
    /*   1 1 portamento up     */ CommandNone,
    /*   2 2 portamento down   */ CommandNone,
    /*   3 3 tone portamento   */ CommandNone,
    /*   4 4 vibrato           */ CommandNone,
    /*   5 5 porta + vol slide */ CommandNone,
    /*   6 6 vib + vol slide   */ CommandNone,
    /*   7 7 tremolo           */ CommandNone,
    /*   8 8 set panning       */ CommandNone,
    /*   9 9 sample offset     */ CommandNone,  // applied by TriggerNote
    /*  10 A volume slide      */ CommandNone,
    /*  11 B position jump     */ PositionJump,
    /*  12 C set volume        */ CommandNone,
    /*  13 D pattern break     */ PatternBreak,
    /*  14 E                   */ CommandNone,
    /*  15 F speed / tempo     */ CommandNone,
    /*  16 G global volume     */ CommandNone,
    /*  17 H global vol slide  */ CommandNone,
    /*  18 I                   */ CommandNone,
    /*  19 J                   */ CommandNone,
    /*  20 K key off           */ CommandNone,
    /*  21 L envelope position */ CommandNone,
    /*  22 M                   */ CommandNone,
    /*  23 N                   */ CommandNone,
    /*  24 O                   */ CommandNone,
    /*  25 P panning slide     */ CommandNone,
    /*  26 Q                   */ CommandNone,
    /*  27 R multi-retrigger   */ CommandNone,
    /*  28 S marker            */ CommandNone,
    /*  29 T tremor            */ CommandNone,
    /*  30 U                   */ CommandNone,
    /*  31 V                   */ CommandNone,
    /*  32 W marker            */ CommandNone,
    /*  33 X extra-fine porta  */ CommandNone,
    /*  34 Y                   */ CommandNone,
    /*  35 Z                   */ CommandNone,
    /*  36 E0                  */ CommandNone,
    /*  37 E1 fine porta up    */ CommandNone,
    /*  38 E2 fine porta down  */ CommandNone,
    /*  39 E3 glissando        */ CommandNone,
    /*  40 E4 vibrato waveform */ CommandNone,
    /*  41 E5                  */ CommandNone,
    /*  42 E6 pattern loop     */ PatternLoop,
    /*  43 E7 tremolo waveform */ CommandNone,
    /*  44 E8 set panning      */ CommandNone,
    /*  45 E9 retrigger        */ CommandNone,
    /*  46 EA fine volume up   */ CommandNone,
    /*  47 EB fine volume down */ CommandNone,
    /*  48 EC note cut         */ CommandNone,
    /*  49 ED note delay       */ CommandNone,
    /*  50 EE pattern delay    */ PatternDelay,
    /*  51 EF marker           */ CommandNone,
    // Every-tick effect routines (52 + effect), the decoding tick included.
    /*  52 0 arpeggio          */ CommandNone,
    /*  53 1 portamento up     */ CommandNone,
    /*  54 2 portamento down   */ CommandNone,
    /*  55 3 tone portamento   */ CommandNone,
    /*  56 4 vibrato           */ CommandNone,
    /*  57 5 porta + vol slide */ CommandNone,
    /*  58 6 vib + vol slide   */ CommandNone,
    /*  59 7 tremolo           */ CommandNone,
    /*  60 8                   */ CommandNone,
    /*  61 9                   */ CommandNone,
    /*  62 A volume slide      */ CommandNone,
    /*  63 B                   */ CommandNone,
    /*  64 C                   */ CommandNone,
    /*  65 D                   */ CommandNone,
    /*  66 E                   */ CommandNone,
    /*  67 F                   */ CommandNone,
    /*  68 G                   */ CommandNone,
    /*  69 H global vol slide  */ CommandNone,
    /*  70 I                   */ CommandNone,
    /*  71 J                   */ CommandNone,
    /*  72 K key off           */ CommandNone,
    /*  73 L                   */ CommandNone,
    /*  74 M                   */ CommandNone,
    /*  75 N                   */ CommandNone,
    /*  76 O                   */ CommandNone,
    /*  77 P panning slide     */ CommandNone,
    /*  78 Q                   */ CommandNone,
    /*  79 R multi-retrigger   */ CommandNone,
    /*  80 S                   */ CommandNone,
    /*  81 T tremor            */ CommandNone,
    /*  82 U                   */ CommandNone,
    /*  83 V                   */ CommandNone,
    /*  84 W                   */ CommandNone,
    /*  85 X                   */ CommandNone,
    /*  86 Y                   */ CommandNone,
    /*  87 Z                   */ CommandNone,
    /*  88 E0                  */ CommandNone,
    /*  89 E1                  */ CommandNone,
    /*  90 E2                  */ CommandNone,
    /*  91 E3                  */ CommandNone,
    /*  92 E4                  */ CommandNone,
    /*  93 E5                  */ CommandNone,
    /*  94 E6                  */ CommandNone,
    /*  95 E7                  */ CommandNone,
    /*  96 E8                  */ CommandNone,
    /*  97 E9 retrigger        */ CommandNone,
    /*  98 EA                  */ CommandNone,
    /*  99 EB                  */ CommandNone,
    /* 100 EC note cut         */ CommandNone,
    /* 101 ED note delay       */ CommandNone,
    /* 102 EE                  */ CommandNone,
    /* 103 EF                  */ CommandNone,
    // Tick-0 volume-column routines (104 + high nibble).
    /* 104 0x none             */ CommandNone,
    /* 105 1x set volume       */ CommandNone,
    /* 106 2x set volume       */ CommandNone,
    /* 107 3x set volume       */ CommandNone,
    /* 108 4x set volume       */ CommandNone,
    /* 109 5x set volume 64    */ CommandNone,
    /* 110 6x vol slide down   */ CommandNone,
    /* 111 7x vol slide up     */ CommandNone,
    /* 112 8x fine vol down    */ CommandNone,
    /* 113 9x fine vol up      */ CommandNone,
    /* 114 Ax vibrato speed    */ CommandNone,
    /* 115 Bx vibrato depth    */ CommandNone,
    /* 116 Cx set panning      */ CommandNone,
    /* 117 Dx pan slide left   */ CommandNone,
    /* 118 Ex pan slide right  */ CommandNone,
    /* 119 Fx tone portamento  */ CommandNone,
    // Every-tick volume-column routines (120 + high nibble).
    /* 120 0x                  */ CommandNone,
    /* 121 1x                  */ CommandNone,
    /* 122 2x                  */ CommandNone,
    /* 123 3x                  */ CommandNone,
    /* 124 4x                  */ CommandNone,
    /* 125 5x                  */ CommandNone,
    /* 126 6x vol slide down   */ CommandNone,
    /* 127 7x vol slide up     */ CommandNone,
    /* 128 8x                  */ CommandNone,
    /* 129 9x                  */ CommandNone,
    /* 130 Ax                  */ CommandNone,
    /* 131 Bx vibrato          */ CommandNone,
    /* 132 Cx                  */ CommandNone,
    /* 133 Dx pan slide left   */ CommandNone,
    /* 134 Ex pan slide right  */ CommandNone,
    /* 135 Fx tone portamento  */ CommandNone,
};
static_assert(sizeof(CommandTable) / sizeof(CommandTable[0]) == CommandTableSize,
              "CommandTable must have one entry per command routine");

namespace {

constexpr bool NoNullEntry() {
  for (CommandRoutine routine : CommandTable)
    if (routine == nullptr) return false;
  return true;
}
static_assert(NoNullEntry(), "an entry that does nothing is CommandNone, never null");

}  // namespace

// The importer's conversions, one file each (xm_convert.cpp runs them in order): each
// rewrites the XM as read so that the player plays it as a tracker does, appends a
// "converted:" line with its count to *notes, and names what it cannot convert.
#pragma once

#include <string>
#include <vector>

#include "music/import/import_options.h"
#include "music/import/xm_file.h"

namespace xmimport {

// convert_pitch.cpp, for an image without FineSteps. Resamples and nudges the samples the
// player would play out of tune, cuts slides where they stand still, and returns true
// when a retuned sample plays notes above the usual period limit.
bool Retune(const XmImportOptions& options, XmModule* xm, std::vector<std::string>* notes);

// convert_vibrato.cpp
void ConvertVibrato(XmModule* xm, std::vector<std::string>* notes);

// convert_timing.cpp
void KeepTrackerTime(XmModule* xm, std::vector<std::string>* notes);

// convert_arpeggio.cpp
void ArrangeArpeggios(bool rewrite, XmModule* xm, std::vector<std::string>* notes);

// convert_cells.cpp: conversions of single cells and envelopes, and the warnings about
// what no rewrite makes equal.
void FixPanning(XmModule* xm, std::vector<std::string>* notes);
// These two leave the cells alone and return the module flag the image needs, or 0.
uint16_t StartDelayedNotesAsTrackers(const XmModule& xm, std::vector<std::string>* notes);
uint16_t StopAtMissingSamples(const XmModule& xm, std::vector<std::string>* notes);
void CutAtOnce(XmModule* xm, std::vector<std::string>* notes);
void WarnOffsetsPastTheEnd(const XmModule& xm, std::vector<std::string>* notes);
void WarnOtherDifferences(const XmModule& xm, std::vector<std::string>* notes);
void RekeyReleasedNotes(XmModule* xm, std::vector<std::string>* notes);
void MatchEnvelopeLoops(XmModule* xm, std::vector<std::string>* notes);

}  // namespace xmimport

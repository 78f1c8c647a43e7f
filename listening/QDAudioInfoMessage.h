#pragma once
// One sentence of a textbook unit: the remote URL of its audio ("wave_uri")
// and its English text ("entext").

#include <string>

struct QDAudioInfoMessage {
  std::string strAudioUrl;
  std::string strContent;
};

#pragma once
// Matroska element IDs that subtitle tracks need, kept with their length markers as the file
// carries them. The reader of Matroska sources and the Matroska export share them.

#include <cstdint>

namespace norvix::matroska {

constexpr uint32_t kEbmlHeader = 0x1A45DFA3;
constexpr uint32_t kEbmlVersion = 0x4286;
constexpr uint32_t kEbmlReadVersion = 0x42F7;
constexpr uint32_t kEbmlMaxIdLength = 0x42F2;
constexpr uint32_t kEbmlMaxSizeLength = 0x42F3;
constexpr uint32_t kDocType = 0x4282;
constexpr uint32_t kDocTypeVersion = 0x4287;
constexpr uint32_t kDocTypeReadVersion = 0x4285;
constexpr uint32_t kVoid = 0xEC;
constexpr uint32_t kCrc32 = 0xBF;

constexpr uint32_t kSegment = 0x18538067;
constexpr uint32_t kSeekHead = 0x114D9B74;
constexpr uint32_t kSeek = 0x4DBB;
constexpr uint32_t kSeekId = 0x53AB;
constexpr uint32_t kSeekPosition = 0x53AC;
constexpr uint32_t kCues = 0x1C53BB6B;
constexpr uint32_t kTags = 0x1254C367;
constexpr uint32_t kChapters = 0x1043A770;
constexpr uint32_t kAttachments = 0x1941A469;

constexpr uint32_t kInfo = 0x1549A966;
constexpr uint32_t kTimestampScale = 0x2AD7B1;
constexpr uint32_t kDuration = 0x4489;
constexpr uint32_t kMuxingApp = 0x4D80;
constexpr uint32_t kWritingApp = 0x5741;

constexpr uint32_t kTracks = 0x1654AE6B;
constexpr uint32_t kTrackEntry = 0xAE;
constexpr uint32_t kTrackNumber = 0xD7;
constexpr uint32_t kTrackUid = 0x73C5;
constexpr uint32_t kTrackType = 0x83;
constexpr uint32_t kCodecId = 0x86;
constexpr uint32_t kCodecPrivate = 0x63A2;
constexpr uint32_t kLanguage = 0x22B59C;
constexpr uint32_t kLanguageBcp47 = 0x22B59D;
constexpr uint32_t kName = 0x536E;
constexpr uint32_t kFlagDefault = 0x88;
constexpr uint32_t kFlagForced = 0x55AA;
constexpr uint32_t kFlagLacing = 0x9C;
constexpr uint32_t kFlagEnabled = 0xB9;
constexpr uint32_t kDefaultDuration = 0x23E383;
constexpr uint32_t kVideo = 0xE0;
constexpr uint32_t kPixelWidth = 0xB0;
constexpr uint32_t kPixelHeight = 0xBA;

constexpr uint32_t kContentEncodings = 0x6D80;
constexpr uint32_t kContentEncoding = 0x6240;
constexpr uint32_t kContentEncodingOrder = 0x5031;
constexpr uint32_t kContentEncodingScope = 0x5032;
constexpr uint32_t kContentEncodingType = 0x5033;
constexpr uint32_t kContentEncryption = 0x5035;
constexpr uint32_t kContentCompression = 0x5034;
constexpr uint32_t kContentCompAlgo = 0x4254;
constexpr uint32_t kContentCompSettings = 0x4255;

constexpr uint32_t kCluster = 0x1F43B675;
constexpr uint32_t kClusterTimestamp = 0xE7;
constexpr uint32_t kSimpleBlock = 0xA3;
constexpr uint32_t kBlockGroup = 0xA0;
constexpr uint32_t kBlock = 0xA1;
constexpr uint32_t kBlockDuration = 0x9B;

constexpr uint32_t kCuePoint = 0xBB;
constexpr uint32_t kCueTime = 0xB3;
constexpr uint32_t kCueTrackPositions = 0xB7;
constexpr uint32_t kCueTrack = 0xF7;
constexpr uint32_t kCueClusterPosition = 0xF1;
constexpr uint32_t kCueRelativePosition = 0xF0;

constexpr uint8_t kTrackTypeVideo = 0x01;
constexpr uint8_t kTrackTypeSubtitle = 0x11;
constexpr uint64_t kCompAlgoZlib = 0;
constexpr uint64_t kCompAlgoHeaderStripping = 3;
// ContentEncodingScope bits: the encoding applies to the frames, to CodecPrivate.
constexpr uint64_t kScopeFrames = 1;
constexpr uint64_t kScopeCodecPrivate = 2;
constexpr uint64_t kEncodingTypeCompression = 0;
constexpr uint64_t kDefaultTimestampScale = 1000000;  // ns per tick
constexpr const char* kCodecVobSub = "S_VOBSUB";
constexpr const char* kDocTypeMatroska = "matroska";
constexpr const char* kDocTypeWebm = "webm";

// Block and SimpleBlock flags: bits 1..2 give the lacing.
constexpr uint8_t kLacingMask = 0x06;
constexpr uint8_t kLacingNone = 0x00;
constexpr uint8_t kLacingXiph = 0x02;
constexpr uint8_t kLacingFixed = 0x04;
constexpr uint8_t kLacingEbml = 0x06;
constexpr uint8_t kSimpleBlockKeyframe = 0x80;

}  // namespace norvix::matroska

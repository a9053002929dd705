// A song's fingerprint: a hash of the compressed packets of its audio stream
// over its first 30 seconds, as the demuxer hands them over. Tags, cover art
// and the file's name live outside those packets, so retagging, renaming or
// moving a song leaves its fingerprint as it was. The hash is of the packets
// as read (FFmpeg may decode a few to learn the stream's format), and
// reading stops at the first packet past 30 seconds, so a long song costs no
// more than a short one and a print can be taken whenever a song is picked
// (fingerprint_bench measures it).

#include <cstring>
#include <memory>

#include "audio/engine/decoder.h"
#include "audio/engine/ffmpeg.h"
#include "audio/engine/sound.h"

namespace snd {

namespace {

// 64-bit FNV-1a, eight bytes a step, then a final mix so that short inputs
// spread over every bit. Collisions between two songs' packets are what
// matter here, not attackers.
struct Hash {
    std::uint64_t state = 0xcbf29ce484222325ull;
    void add(const void* data, std::size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        std::size_t at = 0;
        for (; at + 8 <= size; at += 8) {
            std::uint64_t word;
            std::memcpy(&word, bytes + at, 8);
            state = (state ^ word) * 0x100000001b3ull;
            state ^= state >> 29;
        }
        for (; at < size; ++at) {
            state = (state ^ bytes[at]) * 0x100000001b3ull;
        }
    }
    std::uint64_t finish() const {
        std::uint64_t h = state;
        h ^= h >> 33;
        h *= 0xff51afd7ed558ccdull;
        h ^= h >> 33;
        h *= 0xc4ceb9fe1a85ec53ull;
        h ^= h >> 33;
        return h == 0 ? 1 : h;  // 0 stands for no fingerprint
    }
};

struct Input {
    AVFormatContext* format = nullptr;
    AVPacket* packet = nullptr;
    ~Input() {
        ff::av_packet_free(&packet);
        ff::avformat_close_input(&format);
    }
};

}  // namespace

Result fingerprint(const char* path, Fingerprint* print) {
    *print = Fingerprint{};
    Input in;
    const int error = ff::avformat_open_input(&in.format, path, nullptr, nullptr);
    if (error < 0) {
        return openError(error);
    }
    if (ff::avformat_find_stream_info(in.format, nullptr) < 0) {
        return ERR_NOT_AUDIO;
    }
    const int stream = ff::av_find_best_stream(in.format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (stream < 0) {
        return ERR_NOT_AUDIO;
    }
    for (unsigned i = 0; i < in.format->nb_streams; ++i) {
        if (static_cast<int>(i) != stream) {
            in.format->streams[i]->discard = AVDISCARD_ALL;  // cover art and the like
        }
    }
    in.packet = ff::av_packet_alloc();
    if (in.packet == nullptr) {
        return ERR_OUT_OF_MEMORY;
    }
    const AVStream* audioStream = in.format->streams[stream];
    const std::int64_t limit = ff::av_rescale_q(kFingerprintSeconds, AVRational{1, 1}, audioStream->time_base);
    Hash hash;
    // The codec is part of what a song is: the same bytes as mp3 and as aac are two songs.
    const int codec = audioStream->codecpar->codec_id;
    hash.add(&codec, sizeof codec);
    while (ff::av_read_frame(in.format, in.packet) >= 0) {
        if (in.packet->stream_index == stream) {
            if (in.packet->pts != AV_NOPTS_VALUE && in.packet->pts >= limit) {
                ff::av_packet_unref(in.packet);
                break;
            }
            hash.add(in.packet->data, static_cast<std::size_t>(in.packet->size));
            ++print->packets;
        }
        ff::av_packet_unref(in.packet);
    }
    print->bytesRead = in.format->pb != nullptr ? in.format->pb->bytes_read : 0;
    if (print->packets == 0) {
        return ERR_NOT_AUDIO;  // nothing of the song to know it by
    }
    print->value = hash.finish();
    return OK;
}

}  // namespace snd

// A song's fingerprint: a hash of the compressed packets of its audio stream
// over its first 30 seconds, as the demuxer hands them over, and of its
// length and shape as the container tells them. Tags, cover art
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
    const AVCodecParameters* codecpar = audioStream->codecpar;
    const std::int64_t seconds = ff::av_rescale_q(kFingerprintSeconds, AVRational{1, 1}, audioStream->time_base);
    // A song cut from a radio stream starts where the stream was when it was
    // cut, far from 0: its first seconds are counted from there.
    std::int64_t limit = audioStream->start_time != AV_NOPTS_VALUE ? audioStream->start_time + seconds : AV_NOPTS_VALUE;
    Hash hash;
    // The game before lengths: packets up to 30 s from time 0, none after the first beyond.
    Hash earlier;
    long long earlierPackets = 0;
    bool earlierDone = false;
    // The codec is part of what a song is: the same bytes as mp3 and as aac are two songs.
    const int codec = codecpar->codec_id;
    hash.add(&codec, sizeof codec);
    earlier.add(&codec, sizeof codec);
    while (ff::av_read_frame(in.format, in.packet) >= 0) {
        if (in.packet->stream_index == stream) {
            const std::int64_t pts = in.packet->pts;
            if (pts != AV_NOPTS_VALUE && limit == AV_NOPTS_VALUE) {
                limit = pts + seconds;
            }
            if (pts != AV_NOPTS_VALUE && pts >= seconds) {
                earlierDone = true;
            }
            if (pts != AV_NOPTS_VALUE && pts >= limit) {
                ff::av_packet_unref(in.packet);
                break;
            }
            const auto size = static_cast<std::size_t>(in.packet->size);
            hash.add(in.packet->data, size);
            ++print->packets;
            if (!earlierDone) {
                earlier.add(in.packet->data, size);
                ++earlierPackets;
            }
        }
        ff::av_packet_unref(in.packet);
    }
    print->bytesRead = in.format->pb != nullptr ? in.format->pb->bytes_read : 0;
    if (print->packets == 0) {
        return ERR_NOT_AUDIO;  // nothing of the song to know it by
    }
    // What the container says of the whole song, read with its head (or, for
    // Ogg, its last page): no packet past the first seconds is read for it.
    // Tags and cover art change none of it. The length is in whole seconds:
    // where it is estimated from the bit rate, an added tag moves it by far
    // less than that.
    std::int64_t length = -1;
    if (audioStream->duration != AV_NOPTS_VALUE && audioStream->duration > 0) {
        length = ff::av_rescale_q(audioStream->duration, audioStream->time_base, AVRational{1, 1000});
    } else if (in.format->duration != AV_NOPTS_VALUE && in.format->duration > 0) {
        length = ff::av_rescale(in.format->duration, 1000, AV_TIME_BASE);
    }
    const std::int64_t wholeSeconds = length < 0 ? -1 : (length + 500) / 1000;
    const std::int64_t shape[] = {wholeSeconds, codecpar->sample_rate, codecpar->ch_layout.nb_channels};
    hash.add(shape, sizeof shape);
    print->value = hash.finish();
    print->earlier = earlierPackets > 0 ? earlier.finish() : 0;
    return OK;
}

}  // namespace snd

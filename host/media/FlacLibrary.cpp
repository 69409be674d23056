// libFLAC, loaded when the music decoder first makes a decoder rather than with the host: the
// library and the one it needs would otherwise be mapped at every start of every program, and
// most never play music. The functions the decoder calls are defined here under the library's
// own names (hidden, so they stand in for nothing outside the host) and pass each call on;
// without the library no decoder is made, as when memory runs out.
#include <FLAC/stream_decoder.h>

#include "huxhost/kernel/LateLibrary.h"

namespace {

struct Library {
    FLAC__StreamDecoder* (*create)() = nullptr;
    void (*destroy)(FLAC__StreamDecoder*) = nullptr;
    FLAC__StreamDecoderState (*getState)(const FLAC__StreamDecoder*) = nullptr;
    FLAC__StreamDecoderInitStatus (*initStream)(FLAC__StreamDecoder*, FLAC__StreamDecoderReadCallback,
                                                FLAC__StreamDecoderSeekCallback, FLAC__StreamDecoderTellCallback,
                                                FLAC__StreamDecoderLengthCallback, FLAC__StreamDecoderEofCallback,
                                                FLAC__StreamDecoderWriteCallback, FLAC__StreamDecoderMetadataCallback,
                                                FLAC__StreamDecoderErrorCallback, void*) = nullptr;
    FLAC__bool (*processSingle)(FLAC__StreamDecoder*) = nullptr;
    FLAC__bool (*processMetadata)(FLAC__StreamDecoder*) = nullptr;
    FLAC__bool (*reset)(FLAC__StreamDecoder*) = nullptr;
    FLAC__bool (*seekAbsolute)(FLAC__StreamDecoder*, FLAC__uint64) = nullptr;
    bool loaded = false;
};

using LateLibrary::Find;

const Library& Lib() {
    static const Library lib = LateLibrary::Load<Library>(HUX_FLAC_SONAME, [](void* handle, Library& table) {
        return Find(handle, "FLAC__stream_decoder_new", &table.create) &&
               Find(handle, "FLAC__stream_decoder_delete", &table.destroy) &&
               Find(handle, "FLAC__stream_decoder_get_state", &table.getState) &&
               Find(handle, "FLAC__stream_decoder_init_stream", &table.initStream) &&
               Find(handle, "FLAC__stream_decoder_process_single", &table.processSingle) &&
               Find(handle, "FLAC__stream_decoder_process_until_end_of_metadata", &table.processMetadata) &&
               Find(handle, "FLAC__stream_decoder_reset", &table.reset) &&
               Find(handle, "FLAC__stream_decoder_seek_absolute", &table.seekAbsolute);
    });
    return lib;
}

}  // namespace

// Everything but the first call comes with a decoder the library made.
extern "C" {

FLAC__StreamDecoder* FLAC__stream_decoder_new() { return Lib().loaded ? Lib().create() : nullptr; }

void FLAC__stream_decoder_delete(FLAC__StreamDecoder* decoder) {
    if (decoder != nullptr) Lib().destroy(decoder);
}

FLAC__StreamDecoderState FLAC__stream_decoder_get_state(const FLAC__StreamDecoder* decoder) {
    return Lib().getState(decoder);
}

FLAC__StreamDecoderInitStatus FLAC__stream_decoder_init_stream(
    FLAC__StreamDecoder* decoder, FLAC__StreamDecoderReadCallback read, FLAC__StreamDecoderSeekCallback seek,
    FLAC__StreamDecoderTellCallback tell, FLAC__StreamDecoderLengthCallback length, FLAC__StreamDecoderEofCallback eof,
    FLAC__StreamDecoderWriteCallback write, FLAC__StreamDecoderMetadataCallback metadata,
    FLAC__StreamDecoderErrorCallback error, void* client) {
    return Lib().initStream(decoder, read, seek, tell, length, eof, write, metadata, error, client);
}

FLAC__bool FLAC__stream_decoder_process_single(FLAC__StreamDecoder* decoder) { return Lib().processSingle(decoder); }

FLAC__bool FLAC__stream_decoder_process_until_end_of_metadata(FLAC__StreamDecoder* decoder) {
    return Lib().processMetadata(decoder);
}

FLAC__bool FLAC__stream_decoder_reset(FLAC__StreamDecoder* decoder) { return Lib().reset(decoder); }

FLAC__bool FLAC__stream_decoder_seek_absolute(FLAC__StreamDecoder* decoder, FLAC__uint64 sample) {
    return Lib().seekAbsolute(decoder, sample);
}

}  // extern "C"

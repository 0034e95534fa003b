// The system's LAME library as the adapter's parts call it: the LAME
// functions used, looked up once per load through platform/'s loader, and
// the pointer types they are called through. Nothing of LAME's headers is
// needed to build.
#pragma once

#include <array>
#include <cstdarg>
#include <cstddef>

namespace lame {

// The LAME functions used, in lookup order.
enum Entry : int {
    kInit,
    kSetErrorf,
    kSetDebugf,
    kSetMsgf,
    kSetInSamplerate,
    kSetOutSamplerate,
    kSetNumChannels,
    kSetMode,
    kSetBrate,
    kSetVbr,
    kSetVbrQ,
    kSetVbrMeanBitrate,
    kSetVbrMinBitrate,
    kSetVbrMaxBitrate,
    kSetPreset,
    kSetWriteVbrTag,
    kSetOriginal,
    kSetCopyright,
    kSetErrorProtection,
    kSetExtension,
    kSetStrictIso,
    kSetDisableReservoir,
    kSetQuality,
    kInitParams,
    kGetFramesize,
    kEncodeBuffer,
    kEncodeBufferInterleaved,
    kEncodeFlush,
    kGetLametagFrame,
    kClose,
    kGetVersionNumerical,
    kGetUrl,
    kEntryCount
};

// LAME's handle (lame_global_flags*), opaque here.
using Handle = void*;

// LAME's enumerations (MPEG_mode, vbr_mode) are passed as int, as C does.
using InitFn = Handle (*)();
using ReportFn = void (*)(const char*, va_list);
using SetReportFn = int (*)(Handle, ReportFn);
using SetIntFn = int (*)(Handle, int);
using GetIntFn = int (*)(Handle);
using EncodeFn = int (*)(Handle, const short*, const short*, int, unsigned char*, int);
using EncodeInterleavedFn = int (*)(Handle, short*, int, unsigned char*, int);
using FlushFn = int (*)(Handle, unsigned char*, int);
using LametagFn = std::size_t (*)(Handle, unsigned char*, std::size_t);

// Whether every function was found by the last load.
bool Loaded();
// The address of a function of the loaded library.
void* Address(Entry which);

template <typename Fn>
Fn Function(Entry which) {
    return reinterpret_cast<Fn>(Address(which));
}

}  // namespace lame

// The exported entry points: argument checks and hand-over to the writer.
#include "ape/file_writer.h"
#include "ape/mac_api.h"

namespace mac {

namespace {

// The number GetVersionNumber gives: the format version this library writes.
constexpr int kLibraryVersion = 3990;

// A handle is the ApeWriter pointer that c_APECompress_Create returned, passed around as void*.
ape::ApeWriter* Writer(APE_COMPRESS_HANDLE handle) { return static_cast<ape::ApeWriter*>(handle); }

}  // namespace

// Visible from outside the library; everything else stays hidden.
#define MAC_EXPORT [[gnu::visibility("default")]]

extern "C" {

// A null writer means allocation failed. The code is written only when the caller passed somewhere
// to put it.
MAC_EXPORT APE_COMPRESS_HANDLE c_APECompress_Create(int* pErrorCode) {
    ape::ApeWriter* writer = ape::WriterCreate();
    if (pErrorCode) *pErrorCode = writer ? ERROR_SUCCESS : ERROR_INSUFFICIENT_MEMORY;
    return writer;
}

// A null handle is accepted, because WriterDestroy returns at once on null.
MAC_EXPORT void c_APECompress_Destroy(APE_COMPRESS_HANDLE hAPECompress) { ape::WriterDestroy(Writer(hAPECompress)); }

MAC_EXPORT int c_APECompress_Start(APE_COMPRESS_HANDLE hAPECompress, const char* pOutputFilename,
                                   const WAVEFORMATEX* pwfeInput, int nMaxAudioBytes, int nCompressionLevel,
                                   const void* pHeaderData, int nHeaderBytes) {
    // A null handle is refused here, before it is dereferenced. Every other argument is checked by
    // WriterStart.
    if (!hAPECompress) return ERROR_BAD_PARAMETER;
    return ape::WriterStart(*Writer(hAPECompress), pOutputFilename, pwfeInput, nMaxAudioBytes, nCompressionLevel,
                            pHeaderData, nHeaderBytes);
}

// The caller's unsigned char buffer is passed on unchanged as the writer's byte data.
MAC_EXPORT int c_APECompress_AddData(APE_COMPRESS_HANDLE hAPECompress, unsigned char* pData, int nBytes) {
    if (!hAPECompress) return ERROR_BAD_PARAMETER;
    return ape::WriterAddData(*Writer(hAPECompress), pData, nBytes);
}

// Of the nTerminatingBytes appended, only the first nWAVTerminatingBytes are recorded in the
// descriptor and covered by the MD5.
MAC_EXPORT int c_APECompress_Finish(APE_COMPRESS_HANDLE hAPECompress, unsigned char* pTerminatingData,
                                    int nTerminatingBytes, int nWAVTerminatingBytes) {
    if (!hAPECompress) return ERROR_BAD_PARAMETER;
    return ape::WriterFinish(*Writer(hAPECompress), pTerminatingData, nTerminatingBytes, nWAVTerminatingBytes);
}

// The value is a separate constant from kFileVersion, which the descriptor records.
MAC_EXPORT int GetVersionNumber(void) { return kLibraryVersion; }

}  // extern "C"

}  // namespace mac

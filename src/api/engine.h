// The encoder engine: the settings, and the encoding that runs with them.
#pragma once

#include "api/encode_step.h"
#include "api/engine_interface.h"

namespace quarnel {

// Keeps one set of settings and at most one running encoding. The settings and statistics belong
// to the engine and not to the encoding, so they survive Close and can be read between encodings.
// Start replaces an encoding that is still running.
class CVideoEncoderAVC final : public IAVCEncoder {
public:
    // The hooks are kept by reference and must outlive the engine.
    explicit CVideoEncoderAVC(const engine_hooks& hooks) : hooks_(hooks) {}

    uint32_t GetState() const override { return 0; }

    int ReadConfigFile(const char* file_name, internal_settings* settings, input_description* description,
                       config_io_block* io) const override;
    int ParseConfigStrings(const char* const* strings, internal_settings* settings, input_description* description,
                           config_io_block* io) const override;
    int WriteConfigFile(const char* file_name, const internal_settings* settings, const input_description* description,
                        const config_io_block* io) const override;

    int GetDefaultSettings(internal_settings* settings, input_description* description) const override;
    int SetSettings(internal_settings* settings, input_description* description) override;
    int GetSettings(internal_settings* settings, input_description* description) const override;
    int CheckSettings(internal_settings* settings, input_description* description) const override;
    int UpdateSettings(internal_settings* settings, input_description* description) override;
    int SetPerformanceLevel(internal_settings* settings, input_description* description) const override;

    // The two allocation functions are accepted but not used.
    int Start(void* (*allocate)(size_t), void (*release)(void*), IVideoCallback* callback,
              uint32_t user_record_size) override;
    int Close() override;
    int WriteEndOfSequence() override;
    int Flush() override;
    int Abort() override;
    int PutFrame(const input_frame* frame) override;

    int GetParameterSets(uint8_t* buffer, uint32_t* size) const override;
    int GetStatistics(enc_stats* statistics) const override;
    int ReturnOne() const override { return 1; }
    int PrintStatistics(std::FILE* file) const override;

private:
    const engine_hooks& hooks_;
    // Shared by reference with the running encoding, so during one it may change only through the
    // pending update.
    core_settings core_;
    // Guarded by its own lock, as the encode step writes it while the host reads.
    published_stats statistics_;
    // Declared last so that it is destroyed first: it refers to the three members above.
    std::unique_ptr<running_encoding> encoding_;  ///< null unless started
};

}  // namespace quarnel

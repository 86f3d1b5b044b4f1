# Lays the demo recording and its label file out as a published sample set: each file copied into
# SAMPLE_DIR under its stamped name (a "." and its SHA-256 before the extension), and a manifest at
# MANIFEST listing both keys. The clip is named CLIP, a kit's display label, so it opens on that kit.
# Run with cmake -P; every input is a -D definition: WAV, LABELS, CLIP, SAMPLE_DIR, MANIFEST.
foreach(var WAV LABELS CLIP SAMPLE_DIR MANIFEST)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "stamp_sample_mirror: ${var} is not set")
    endif()
endforeach()

file(SHA256 "${WAV}" wav_sha)
file(SHA256 "${LABELS}" labels_sha)
set(clip_key "${CLIP}.${wav_sha}.wav")
set(labels_key "${CLIP}_labels.${labels_sha}.txt")

file(REMOVE_RECURSE "${SAMPLE_DIR}")
file(MAKE_DIRECTORY "${SAMPLE_DIR}")
file(COPY_FILE "${WAV}" "${SAMPLE_DIR}/${clip_key}")
file(COPY_FILE "${LABELS}" "${SAMPLE_DIR}/${labels_key}")
file(WRITE "${MANIFEST}" "{\n  \"format_version\": 1,\n  \"files\": [\n    \"${clip_key}\",\n    \"${labels_key}\"\n  ]\n}\n")

# Lays the demo recordings and their sidecars out as a published sample set: each file copied into
# SAMPLE_DIR under its stamped name (a "." and its SHA-256 before the extension), and a manifest at
# MANIFEST listing every key, each clip followed by its sidecars. Each clip is named after a kit's
# display label, so it opens on that kit; its sidecars are the <stem>_labels.txt and
# <stem>_transcript.txt found beside its WAV, and its DoA labels <stem>.txt are laid beside it
# under its own stamped stem.
# Run with cmake -P; every input is a -D definition: CLIPS ("<name>=<wav>" entries joined by "|"),
# SAMPLE_DIR, MANIFEST.
foreach(var CLIPS SAMPLE_DIR MANIFEST)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "stamp_sample_mirror: ${var} is not set")
    endif()
endforeach()

file(REMOVE_RECURSE "${SAMPLE_DIR}")
file(MAKE_DIRECTORY "${SAMPLE_DIR}")
set(keys "")

# Copies FILE into the mirror as <NAME>.<sha>.<ext> and appends its key to `keys`.
function(stamp file name ext)
    file(SHA256 "${file}" sha)
    set(key "${name}.${sha}.${ext}")
    file(COPY_FILE "${file}" "${SAMPLE_DIR}/${key}")
    set(keys "${keys}    \"${key}\",\n" PARENT_SCOPE)
endfunction()

string(REPLACE "|" ";" clips "${CLIPS}")
foreach(entry IN LISTS clips)
    string(FIND "${entry}" "=" at)
    if(at LESS 1)
        message(FATAL_ERROR "stamp_sample_mirror: '${entry}' is not <name>=<wav>")
    endif()
    string(SUBSTRING "${entry}" 0 ${at} clip)
    math(EXPR from "${at} + 1")
    string(SUBSTRING "${entry}" ${from} -1 wav)
    stamp("${wav}" "${clip}" "wav")
    get_filename_component(folder "${wav}" DIRECTORY)
    get_filename_component(stem "${wav}" NAME_WE)
    foreach(suffix labels transcript)
        if(EXISTS "${folder}/${stem}_${suffix}.txt")
            stamp("${folder}/${stem}_${suffix}.txt" "${clip}_${suffix}" "txt")
        endif()
    endforeach()
    # The DoA labels Apply DoA scores against are found by the clip's own stem, so they take the
    # clip's stamp, not one of their own, and no manifest key: they come with the local copy alone.
    if(EXISTS "${folder}/${stem}.txt")
        file(SHA256 "${wav}" sha)
        file(COPY_FILE "${folder}/${stem}.txt" "${SAMPLE_DIR}/${clip}.${sha}.txt")
    endif()
endforeach()

string(REGEX REPLACE ",\n$" "\n" keys "${keys}")
file(WRITE "${MANIFEST}" "{\n  \"format_version\": 1,\n  \"files\": [\n${keys}  ]\n}\n")

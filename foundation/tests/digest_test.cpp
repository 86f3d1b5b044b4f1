#include "foundation/digest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarkel::foundation {
namespace {

TEST(Sha256, MatchesTheStandardsTestVectors) {
    // FIPS 180-2, appendix B, and the digest of no bytes.
    struct Row {
        const char* name;
        std::string data;
        const char* expected;
    };
    const std::vector<Row> rows = {
        {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"one block", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"two blocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"a million a's", std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(sha256_hex(row.data), row.expected);
        const auto raw = sha256(row.data);
        EXPECT_EQ(raw[0], std::stoi(std::string(row.expected, 2), nullptr, 16));
        // The same bytes in uneven pieces, as a file read in chunks gives them.
        Sha256 pieces;
        for (std::size_t at = 0, step = 1; at < row.data.size(); at += step, step = step * 3 + 1)
            pieces.update(std::string_view(row.data).substr(at, step));
        EXPECT_EQ(pieces.hex(), row.expected);
    }
}

TEST(Sha1, MatchesTheStandardsTestVectors) {
    // FIPS 180-2, appendix A, and the digest of no bytes.
    struct Row {
        const char* name;
        std::string data;
        const char* expected;
    };
    const std::vector<Row> rows = {
        {"empty", "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"one block", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"two blocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {"a million a's", std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Sha1 pieces;
        for (std::size_t at = 0, step = 1; at < row.data.size(); at += step, step = step * 3 + 1)
            pieces.update(std::string_view(row.data).substr(at, step));
        const auto raw = pieces.digest();
        EXPECT_EQ(raw[0], std::stoi(std::string(row.expected, 2), nullptr, 16));
        Digest again(DigestAlgorithm::sha1);
        again.update(row.data);
        EXPECT_EQ(again.hex(), row.expected);
        EXPECT_EQ(sha1_hex(row.data), row.expected);
    }
    EXPECT_EQ(digest_name(DigestAlgorithm::sha1), "SHA-1");
}

TEST(Md5, MatchesTheStandardsTestVectors) {
    // RFC 1321, appendix A.5.
    struct Row {
        std::string data;
        const char* expected;
    };
    const std::vector<Row> rows = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.data);
        EXPECT_EQ(md5_hex(row.data), row.expected);
        Digest pieces(DigestAlgorithm::md5);
        for (std::size_t at = 0, step = 1; at < row.data.size(); at += step, step = step * 3 + 1)
            pieces.update(std::string_view(row.data).substr(at, step));
        EXPECT_EQ(pieces.bytes().size(), 16u);
    }
    EXPECT_EQ(digest_name(DigestAlgorithm::md5), "MD5");
}

}  // namespace
}  // namespace tarkel::foundation

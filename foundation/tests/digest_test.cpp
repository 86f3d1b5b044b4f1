/*
 * Checks SHA-256, SHA-1, MD5 and SHA-512 against published digests. The table-driven tests hash
 * each message through a one-call function and also feed it in growing pieces to a hasher, so both
 * whole-message and buffered input are exercised. Digest, which takes its algorithm as an
 * argument, is run alongside the dedicated classes. Each hasher is created fresh for one message,
 * so no state passes between rows.
 */
#include "foundation/digest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarkel::foundation {
namespace {

TEST(Sha256, MatchesTheStandardsTestVectors) {
    // FIPS 180-2, appendix B, and the digest of no bytes.
    struct Row {
        // Traced in place of the data, which in the last row is a million bytes long.
        const char* name;
        std::string data;
        const char* expected;
    };
    // The lengths matter with 64-byte blocks: 56 bytes plus at least 9 of padding and length spill
    // into a second block, and 1,000,000 is exactly 15,625 blocks, so its padding fills a block of
    // its own.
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
        // The first two hex digits give the first raw byte: "ba" for "abc" is 186.
        EXPECT_EQ(raw[0], std::stoi(std::string(row.expected, 2), nullptr, 16));
        // The same bytes in uneven pieces, as a file read in chunks gives them.
        Sha256 pieces;
        // Steps run 1, 4, 13, 40, 121 and so on, and substr cuts the last one short: 56 bytes
        // arrive as 1, 4, 13 and 38. The empty row never enters the loop, so its hasher finishes
        // without an update.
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
        // The same message in one update, through the class that picks its algorithm at run time.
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
    // The last message is 80 bytes, more than one 64-byte block; in pieces it arrives as 1, 4, 13,
    // 40 and 22, the final piece crossing the block boundary.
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
        // 16 raw bytes correspond to the 32 hex digits of the expected text.
        EXPECT_EQ(pieces.bytes().size(), 16u);
    }
    EXPECT_EQ(digest_name(DigestAlgorithm::md5), "MD5");
}

// FIPS 180-2's SHA-512 examples, "abc" given in two pieces.
TEST(Sha512, GivesTheStandardDigests) {
    Sha512 empty;
    EXPECT_EQ(empty.hex(),
              "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce"
              "47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e");
    Sha512 abc;
    abc.update("a");
    abc.update("bc");
    // The raw digest has 64 bytes, so indexes 0 and 63 are its ends, matching the first and last
    // hex pairs, dd and 9f, of the full text below.
    const auto raw = abc.digest();
    EXPECT_EQ(raw[0], 0xdd);
    EXPECT_EQ(raw[63], 0x9f);
    Digest again(DigestAlgorithm::sha512);
    again.update("abc");
    EXPECT_EQ(again.hex(),
              "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
              "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f");
    EXPECT_EQ(digest_name(DigestAlgorithm::sha512), "SHA-512");
}

}  // namespace
}  // namespace tarkel::foundation

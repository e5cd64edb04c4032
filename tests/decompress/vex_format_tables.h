// The method-13 pre-code and preset sets written out as the format lists
// them, apart from the decoder's own tables, for the tests that check those
// tables and for the writer's reference decoding.
#pragma once

#include <vector>

#include "decompress/preset.h"

// The pre-code as the format lists it, bits in the order they are read.
const char* const kPreCodeBits[kVexPreCodeSymbols] = {
    "00011011101",  "00011010",    "00000010",     "00000011",     "00000000",     "0001111",
    "110101",       "00101",       "00110",        "00111",        "11011",        "110100",
    "00001",        "000001",      "0001110",      "0001100",      "000110110",    "000110111101",
    "0000000110",   "00000001011", "00000001110",  "000000011111", "000000011110", "00000001001",
    "00000001000",  "00000001010", "000110111100", "000110111111", "000110111110", "000110111001",
    "000110111000", "00100",       "10",           "01",           "111",          "1100",
    "00010",
};

// The preset sets as the format lists them: one character per length, 1-9
// and a (10) to i (18).
struct PresetText {
    // Has to equal dist.size() and is kept beside it by hand, so a set that gains or loses a
    // length needs both changed. The counts differ between sets, 11, 13, 14, 11 and 11 in table
    // order, so a loop must take its bound from the set it is reading.
    int distCount;
    // Plain integers, not characters as in the two strings. In each set these lengths fill a
    // prefix code exactly, the sum of 1/2^length being 1. The first set has one 5, two 6s, seven
    // 3s and one 4: 1/32 + 2/64 + 7/8 + 1/16 = 1. Changing a single length breaks that sum.
    std::vector<int> dist;
    // A digit stands for c - '0' and a letter for c - 'a' + 10, so a reader needs both cases: 'c'
    // gives 12, where 'c' - '0' would give 51 in ASCII. A length's place in the string is its only
    // index, so a character lost or doubled shifts the ones after it.
    const char* first;
    // Coded the same way as first but a list of its own. The first set's string ends in i9i8,
    // which reads as 18, 9, 18 and 8.
    const char* second;
};
// Adjacent literals join into one string, so the line breaks inside a set carry no meaning. The
// braces follow the member order of PresetText. More sets than kVexPresetCount would not compile,
// while fewer would leave the last ones with a count of 0 and null strings. Being const, the table
// is private to each source that includes it. The vectors are filled at start-up, so static
// initialisers in other sources must not depend on it.
const PresetText kPresets[kVexPresetCount] = {
    {11,
     {5, 6, 3, 3, 3, 3, 3, 3, 3, 4, 6},
     "45788999979998999999999a99aa9a9959999a9999999979989999999999999998998899999997897"
     "99779999a9aaa9995987598879988557a585899999a99a99aaaaaaa9aaaaaaa9aaaaaaaaaaaaaaa9a"
     "aaaaaa99aaaaaaaaaaaaaaaa9aaaaa9aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa9aaaaaaaaaaa99aa9aa"
     "aaaaa9aaa9a956558999999aaa9aaaaaaaaaaaaaaaaaaaaa9a999a9a9a9a9aaa9a9aa999699a95",
     "456677677768788889698989998a5979698a9a8899798989886998899a899a8a8888897a699b78898"
     "a7869a99a8b9b9a9898888a99aa89888b98899a8baa8a9a899b9b9aabac9cabab9aababababaaa999"
     "8768bb9cac9bbbacbbacabaaababbb9cacbcabacbcbcbcacbcbbacabacacacabbbabbbacbcaabb9cb"
     "cabacabacaba754667778877686779899abbbcbabcbcbccccbccbcbcbdbcadaeedefegffiii9i8"},
    {13,
     {5, 6, 4, 4, 3, 3, 3, 3, 3, 4, 4, 4, 6},
     "4778788887878798889999aa9aaaaa9959899ba9899989788899999a999a99a988777889889988787"
     "a8779999aabbba9868775777698676679666788889a9a9989aa9aa99aaaaaaa9aabaaaaaaababaa9b"
     "aaaaaa99abababacabacbcacababbb9abbbccaaabbabaa9bababbbabbcbbaaabaabbcaabbcbbab9ca"
     "bbbababab9a97356677888999baaacdbccbdccbccdcededfdeffedffefeffefddeffeeggfffcfa",
     "566667777778787778888989899979886989898989898988888989899a8a899888788989798a89898"
     "98889999a9b9a9a88898889989a89888b8789999a9a9a98899a9a9a8a9a9bab9baaab9b9a9b9baa9a"
     "998a9b999bab9b9b9bababab9aabaa8a9aab9b9aab9aa99a9a9a9a9b9baa9a9b9b9b9a9b9b9b9a8b9"
     "a9a9a8a898987445666777788878899aaaaaabbaacbbccbccbccccccbcbdcdcdeeefdedeiih7g9"},
    {14,
     {6, 7, 4, 4, 3, 3, 3, 3, 3, 4, 4, 4, 5, 7},
     "6666698849898999899a8aaa9aaa9aa9998a9a9a9a9a99898999aaaa999a9a9978898999899a99898"
     "988899999aaaaa98898978898aa89888a88889999aaaaa9799aaaaa9aaaaaa99aaaaaaaa9aaaaaa9a"
     "aaaaaa999aaaaaaaaaaaaaaa9aaaa989aaaaaaaaaa9aaa9aaaaaaaaaaaaaa99aaaaaa9aaaaaa999aa"
     "aaaa99a998989466678899aaa9aaaaaaaaaaaaaaaaa7aaa7aa7777767a77a77767667766969a6a",
     "56666777687879887789999a899a8a986a8a8a99999a998989899a9a998a9ba88889799a898b9a9a8"
     "9999899aaacabaa89998988a9ab8a998c8999989a9caaa87ba9ab9b7bacacab9b9cacaca9bcacab9a"
     "9a9bbc9a8cbc9cacadacacaca9aca98bacacacabac8cabaaac9bacacbca9ac9aacababac8c9c8c8ba"
     "bab9a8a99898743556566778887779899b9b9899bcbccddcdedededddcddcddeeddeeeefihi8ga"},
    {11,
     {3, 6, 5, 4, 2, 3, 3, 3, 4, 4, 6},
     "266778787889899988999aa98a9a9a9969899a999a9999888889999999999aa977888899789a88788"
     "a8889899a9bab998798868887a978778a77789999ab9ba979aaabbaabaaabba9aabababaaababaa9a"
     "abaaaa9aaaababababbbacabababba8aababbbabababbb9abbabbbabbbaaaaabaabbaa9baabbaaaba"
     "aaaaa9baa8a86566778889abaabbccabccccdddddcddfecefgccdfegfhifhgffffddaecdhhiah4",
     "4566667767796887788869887989898969898a998a8a8989887999998a9a9a98789989997a9a99898"
     "988899a998b9baa88a88999a9ab999989888aa998ababb989ab9abb9caaacbb9bbc9b9aaaac9bab9b"
     "bbabbc9aacbbab9babab9bb98babba7cbbbbbcacbdbacbabababbbacbbabaaabacbcab9bababac9bb"
     "b9baa9baa9a974555667687899788a9aacabbbbabcbbbbbdcbcdcccdb9cd7dbdbabdffcefff6f5"},
    {11,
     {6, 7, 7, 6, 4, 3, 2, 2, 3, 3, 6},
     "79999999989997999999999a9a9a9a995979999977797787887799997779999997977779979977777"
     "9787999999999999787778867977875695756779899999999a9aaa99aaaaaaa9aaaaaaaaaaa9aaa9a"
     "aa99a9999aaaaaaaaaaa9aaaaaaaaa9aaa9aaa999aaaaa9a9aa9aa9aaaaaaa9aaaaaaaaaaaaaaa9aa"
     "aaaaa9a9a9aa9568877799999999999999999999999999aaaaaaaaaaaaaaaaaaaaaaa9aa5a8989",
     "8abbbcbbc6bca5cccccccddeddcdcdcf4a79bba967896767877888888987a9aab786788987aa87887"
     "a767998bbbabbb8b676666876a967667a656777a8b9d7egceeffggeffffffffefdeegfhehfhcedgch"
     "dheddeecdffefhehfefgcgfefgfghhffhhdeffdcgghefgffddfdghfhhhghehegfhffehfhfgffggehh"
     "ffgfhfegggggc4455666777888899999aaababbbbbcccddcdceecddddecddeeedeeffdfdhhh9h7"},
};

/*
 * shell_code.cpp -- lexed forms of script texts and the cache that keeps them.
 *
 * Running a text reads the tokens of its lexed form (Shell_Code) instead of
 * lexing the text again: a while body that runs a thousand times is lexed
 * once. The lexer depends on nothing but the text, so a form gives the same
 * tokens, lines included, as lexing the text would.
 *
 * A form is one zone block, lexed in one pass:
 *     Shell_Code | tokens (tokenCount, the last of kind end) | pool | text
 * The pool holds every token's text, terminated (strings decoded), so
 * statement items borrow their texts from it. The source text is kept only
 * by forms that may be looked up again.
 *
 * Forms that fit a block of the clump zone "Script" are kept: those of texts
 * run without a token (console lines, binds, function bodies, blocks that
 * were computed) in a direct-mapped cache keyed by the text, those of the
 * blocks inside a form under the block's token. Larger forms go to the zone
 * "Shell" and are freed when their run ends, unless their holder is such a
 * form itself. A form in use is never freed: dropping it from the cache only
 * leaves it to its last user.
 * Depends on: shell (state), nmemory.
 */
#include <string.h>

#include "shell_local.h"

/* Largest block the clump zone "Script" (32768-byte clumps) takes. */
#define SHELL_CODE_SMALLMAX (32768 - 64)

static uint64_t Shell_Code_Hash(const char *text, size_t length)
{
    uint64_t h = 0x9e3779b97f4a7c15ull ^ length;
    uint64_t word;

    while (length >= 8) {
        memcpy(&word, text, 8);
        h = (h ^ word) * 0xff51afd7ed558ccdull;
        h ^= h >> 32;
        text += 8;
        length -= 8;
    }
    word = 0;
    memcpy(&word, text, length);
    h = (h ^ word) * 0xc4ceb9fe1a85ec53ull;
    return h ^ (h >> 29);
}

void Shell_Code_Free(Shell_Code *code)
{
    int i;

    for (i = 0; i < code->tokenCount; i++) {
        Shell_Code *sub = code->tokens[i].sub;
        if (!sub)
            continue;
        sub->kept = 0;
        if (!sub->users)
            Shell_Code_Free(sub);
    }
    Mem_Free(code, __FILE__, __LINE__);
}

/* Tokens and pool bytes lexed on the stack; longer texts take scratch blocks. */
#define SHELL_BUILD_TOKENS 128
#define SHELL_BUILD_POOL 2048

/* Lexes text into a new form in one pass; a small one keeps a copy of the source for lookups. */
static Shell_Code *Shell_Code_Build(const char *text, size_t length, uint64_t hash)
{
    Shell_Token localTokens[SHELL_BUILD_TOKENS];
    char localPool[SHELL_BUILD_POOL];
    Shell_Token *tokens = localTokens;
    size_t capacity = SHELL_BUILD_TOKENS;
    /*
     * Token texts are disjoint pieces of the text, and every token but the
     * end takes at least one byte of it: with their terminators they need
     * at most 2 * length + 1 bytes.
     */
    size_t poolBound = 2 * length + 2;
    char *pool = poolBound <= sizeof(localPool) ? localPool
                                                : (char *)Mem_Alloc(Shell_State.zone, poolBound, __FILE__, __LINE__);
    size_t poolSize = 0;
    size_t count = 0;
    Shell_Lexer lexer;
    Shell_TokenSpan span;
    Shell_Code *code;
    size_t size;
    int small;

    Shell_Lexer_Init(&lexer, text, NULL);
    do {
        Shell_Token *token;
        char *out = pool + poolSize;
        size_t n;
        Shell_Lexer_Scan(&lexer, &span);
        if (count == capacity) {
            Shell_Token *grown = (Shell_Token *)Mem_Alloc(Shell_State.zone, sizeof(Shell_Token) * capacity * 2,
                                                          __FILE__, __LINE__);
            memcpy(grown, tokens, sizeof(Shell_Token) * capacity);
            if (tokens != localTokens)
                Mem_Free(tokens, __FILE__, __LINE__);
            tokens = grown;
            capacity *= 2;
        }
        if (span.kind == SHELL_TOKEN_STRING) {
            n = Shell_Lexer_DecodeString(span.start, span.length, out);
        } else {
            n = span.length;
            memcpy(out, span.start, n);
            out[n] = 0;
        }
        token = &tokens[count++];
        token->offset = (uint32_t)poolSize;
        token->length = (uint32_t)n;
        token->line = span.line;
        token->kind = (uint8_t)span.kind;
        token->hash = 0;
        token->special = span.kind == SHELL_TOKEN_SPECIAL ? out[0] : 0;
        token->sub = NULL;
        if (span.kind == SHELL_TOKEN_NUMBER)
            token->u.number = Shell_ParseDouble(out);
        else
            token->u.symbol = NULL;
        token->generation = 0;
        token->context = NULL;
        poolSize += n + 1;
    } while (span.kind != SHELL_TOKEN_END);

    size = sizeof(Shell_Code) + sizeof(Shell_Token) * count + poolSize;
    small = size + length + 1 <= SHELL_CODE_SMALLMAX && Shell_State.scriptZone;
    if (small)
        size += length + 1;
    code = (Shell_Code *)Mem_Alloc(small ? Shell_State.scriptZone : Shell_State.zone, size, __FILE__, __LINE__);
    code->hash = hash;
    code->textLength = length;
    code->small = small;
    code->tokenCount = (int)count;
    code->tokens = (Shell_Token *)(code + 1);
    code->pool = (char *)(code->tokens + count);
    memcpy(code->tokens, tokens, sizeof(Shell_Token) * count);
    memcpy(code->pool, pool, poolSize);
    if (small) {
        code->text = code->pool + poolSize;
        memcpy(code->text, text, length);
        code->text[length] = 0;
    }
    if (tokens != localTokens)
        Mem_Free(tokens, __FILE__, __LINE__);
    if (pool != localPool)
        Mem_Free(pool, __FILE__, __LINE__);
    return code;
}

Shell_Code *Shell_Code_ForText(const char *text, size_t length)
{
    uint64_t hash = Shell_Code_Hash(text, length);
    Shell_Code **slot = &Shell_State.codeCache[hash & (SHELL_CODECACHE - 1)];
    Shell_Code *code = *slot;

    if (code && code->hash == hash && code->textLength == length && !memcmp(code->text, text, length)) {
        code->users++;
        return code;
    }
    code = Shell_Code_Build(text, length, hash);
    code->users = 1;
    if (code->small) {
        if (*slot) {
            (*slot)->kept = 0;
            if (!(*slot)->users)
                Shell_Code_Free(*slot);
        }
        *slot = code;
        code->kept = 1;
        code->lasting = 1;
    }
    return code;
}

Shell_Code *Shell_Code_ForToken(Shell_Code *holder, Shell_Token *token)
{
    Shell_Code *code = token->sub;

    if (code) {
        code->users++;
        return code;
    }
    code = Shell_Code_Build(holder->pool + token->offset, token->length, 0);
    code->users = 1;
    /* A large form under a lasting holder would stay in the zone "Shell". */
    if (code->small || !holder->lasting) {
        token->sub = code;
        code->kept = 1;
        code->lasting = holder->lasting;
    }
    return code;
}

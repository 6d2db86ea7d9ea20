/*
 * shell_code.cpp -- lexed forms of script texts and the cache that keeps them.
 *
 * Running a text reads the statements of its lexed form (Shell_Code)
 * instead of lexing the text again: a while body that runs a thousand
 * times is lexed once. The lexer depends on nothing but the text, so a form
 * gives the same tokens, lines included, as lexing the text would, and the
 * same statements as reading those tokens one by one while running does.
 *
 * A form is one zone block, made in one pass of the lexer:
 *     Shell_Code | tokens | statements | lists | slots | pool | text
 * Tokens are those a statement reads as items (the specials only shape the
 * statements; what follows where a run always stops is not read). Each
 * statement names its items by slots: a token, or the list of a
 * parenthesis. The pool holds the tokens' texts, terminated (strings
 * decoded), so items borrow their texts from it. The source text is kept
 * only by forms that may be looked up again.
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
        Shell_Code *sub = code->tokens[i].u.sub;
        if (!sub || code->tokens[i].item.type == SHELL_TYPE_SYMBOL)
            continue;
        sub->kept = 0;
        if (!sub->users)
            Shell_Code_Free(sub);
    }
    Mem_Free(code, __FILE__, __LINE__);
}

/*
 * What a form is made of while the lexer reads: growing arrays that start
 * in room on the stack (most forms are a few statements) and move to the
 * zone "Shell" when they outgrow it. The slots of unfinished statements
 * wait in scratch, since a parenthesis' statements come first.
 */
#define SHELL_BUILD_LOCAL 32
#define SHELL_BUILD_POOL 1024

typedef struct Shell_Build {
    Shell_Lexer lexer;
    size_t length;        /* of the text */
    Shell_TokenSpan span; /* the next token, scanned already */
    char special;         /* its character when it is a special */
    char *pool;
    size_t poolSize;
    Shell_Token *tokens;
    Shell_PlanStatement *statements;
    Shell_PlanList *lists;
    int32_t *slots;
    int32_t *scratch;
    int tokenCount, tokenRoom;
    int statementCount, statementRoom;
    int listCount, listRoom;
    int slotCount, slotRoom;
    int scratchCount, scratchRoom;
    Shell_Token localTokens[SHELL_BUILD_LOCAL];
    Shell_PlanStatement localStatements[SHELL_BUILD_LOCAL];
    Shell_PlanList localLists[SHELL_BUILD_LOCAL];
    int32_t localSlots[4 * SHELL_BUILD_LOCAL];
    int32_t localScratch[4 * SHELL_BUILD_LOCAL];
    char localPool[SHELL_BUILD_POOL];
} Shell_Build;

/*
 * Room for one more element of size bytes in *array (count used of *room);
 * local is its room on the stack. A large text would double its arrays
 * many times, each new block zeroed and the old one copied: the room of an
 * array that grows with the text (all but the scratch, which grows with the
 * nesting) goes at once to what the rest of the text will likely need at the
 * rate so far.
 */
static void Shell_Build_Grow(const Shell_Build *b, void **array, int count, int *room, size_t size,
                             const void *local)
{
    int scales = array != (void **)&b->scratch;
    size_t read = (size_t)(b->lexer.cursor - b->lexer.textStart);
    size_t wanted = 2 * (size_t)*room;
    void *grown;

    if (read && scales) {
        size_t likely = (size_t)count * b->length / read;
        likely += likely / 8 + 16;
        if (likely > wanted && likely <= (size_t)INT32_MAX / 2)
            wanted = likely;
    }
    *room = (int)wanted;
    grown = Mem_Alloc(Shell_State.zone, size * (size_t)*room, __FILE__, __LINE__);
    memcpy(grown, *array, size * (size_t)count);
    if (*array != local)
        Mem_Free(*array, __FILE__, __LINE__);
    *array = grown;
}

/* The next free element of an array: field array, count and room name##Count and name##Room. */
#define SHELL_BUILD_NEXT(b, array, name, local)                                                                 \
    ((b)->name##Count < (b)->name##Room                                                                         \
         ? (void)0                                                                                              \
         : Shell_Build_Grow((b), (void **)&(b)->array, (b)->name##Count, &(b)->name##Room, sizeof(*(b)->array), \
                            (b)->local),                                                                        \
     &(b)->array[(b)->name##Count++])

static void Shell_Build_Scan(Shell_Build *b)
{
    Shell_Lexer_Scan(&b->lexer, &b->span);
    b->special = b->span.kind == SHELL_TOKEN_SPECIAL ? b->span.start[0] : 0;
}

/* A scanned item token into *token, its text into pool at *poolSize; the text pointer is set later. */
static void Shell_Build_Write(const Shell_TokenSpan *span, Shell_Token *token, char *pool, size_t *poolSize)
{
    char *out = pool + *poolSize;
    size_t n;

    if (span->kind == SHELL_TOKEN_STRING) {
        n = Shell_Lexer_DecodeString(span->start, span->length, out);
    } else {
        n = span->length;
        memcpy(out, span->start, n);
        out[n] = 0;
    }
    token->item.type = (Shell_ValueType)span->kind;
    token->item.narrowed = 0;
    token->item.length = n;
    token->item.hasNumber = span->kind == SHELL_TOKEN_NUMBER;
    /* A number token of one byte is a digit (a sign alone is a word). */
    if (!token->item.hasNumber)
        token->item.number = 0;
    else if (n == 1)
        token->item.number = out[0] - '0';
    else
        token->item.number = Shell_ParseDouble(out);
    token->item.pending = 0;
    token->u.word.symbol = NULL;
    token->u.word.generation = 0;
    token->u.word.context = NULL;
    token->hash = 0;
    token->offset = (uint32_t)*poolSize;
    *poolSize += n + 1;
}

/* Takes the scanned token as the next item token; returns its index. */
static int Shell_Build_Token(Shell_Build *b)
{
    Shell_Build_Write(&b->span, SHELL_BUILD_NEXT(b, tokens, token, localTokens), b->pool, &b->poolSize);
    return b->tokenCount - 1;
}

/*
 * Reads a statement list from the scanned token on, as running it does when
 * no signal comes: statements until one stops at anything but ';', items
 * until the end, a special other than '(' or a 17th item. depth is the
 * list's nesting in parentheses. Returns the list's index.
 */
static int Shell_Build_List(Shell_Build *b, int depth)
{
    int index = b->listCount;
    int previous = -1;

    SHELL_BUILD_NEXT(b, lists, list, localLists)->first = -1;
    for (;;) {
        /*
         * The statement's fields stay in registers until it is stored: a
         * structure built in place on the stack and then copied as a whole
         * reads back its pieces through wide loads that stall.
         */
        Shell_PlanStatement *statement;
        int line = b->span.line;
        int count = 0;
        unsigned parens = 0;
        int overflow = 0;
        int base = b->scratchCount;
        int first;
        char stop = 0;

        for (;;) {
            if (b->span.kind == SHELL_TOKEN_END)
                break;
            if (b->special && b->special != '(') {
                stop = b->special;
                Shell_Build_Scan(b);
                break;
            }
            if (count >= SHELL_MAXITEMS) {
                overflow = 1;
                stop = SHELL_PLAN_DEAD;
                break;
            }
            if (b->special) {
                /*
                 * A parenthesis this deep needs more frames than a run may
                 * have (its block depth is at least its nesting plus one):
                 * its depth check always fails, so nothing inside is read.
                 */
                int list = SHELL_PLAN_DEEP;
                if (depth + 1 < SHELL_MAXTOTALDEPTH) {
                    Shell_Build_Scan(b);
                    list = Shell_Build_List(b, depth + 1);
                }
                *SHELL_BUILD_NEXT(b, scratch, scratch, localScratch) = SHELL_SLOT_PAREN(list);
                parens |= 1u << count;
                count++;
                /* A parenthesis that does not close with ')' raises an error in every run. */
                if (list < 0 || b->lists[list].stop != ')') {
                    stop = SHELL_PLAN_DEAD;
                    break;
                }
                continue;
            }
            int token = Shell_Build_Token(b);
            *SHELL_BUILD_NEXT(b, scratch, scratch, localScratch) = token;
            count++;
            Shell_Build_Scan(b);
        }
        first = b->slotCount;
        for (int i = base; i < b->scratchCount; i++)
            *SHELL_BUILD_NEXT(b, slots, slot, localSlots) = b->scratch[i];
        b->scratchCount = base;
        statement = SHELL_BUILD_NEXT(b, statements, statement, localStatements);
        statement->line = line;
        statement->first = first;
        statement->count = count;
        statement->next = -1;
        statement->parens = (uint16_t)parens;
        statement->overflow = (uint8_t)overflow;
        statement->more = stop == ';';
        statement->checked = NULL;
        statement->checkedGeneration = 0;
        statement->checkedContext = NULL;
        if (previous < 0)
            b->lists[index].first = b->statementCount - 1;
        else
            b->statements[previous].next = b->statementCount - 1;
        previous = b->statementCount - 1;
        if (!statement->more) {
            b->lists[index].stop = stop;
            return index;
        }
    }
}

/* Lexes text into a new form; a small one keeps a copy of the source for lookups. */
static Shell_Code *Shell_Code_Build(const char *text, size_t length, uint64_t hash)
{
    Shell_Build build;
    Shell_Build *b = &build;
    Shell_Code *code;
    Shell_Plan *plan;
    size_t size;
    int small;
    /*
     * Token texts are disjoint pieces of the text, and every token takes at
     * least one byte of it: with their terminators they need at most
     * 2 * length + 1 bytes.
     */
    size_t poolBound = 2 * length + 2;

    b->pool = poolBound <= sizeof(b->localPool) ? b->localPool
                                                 : (char *)Mem_Alloc(Shell_State.zone, poolBound, __FILE__, __LINE__);
    b->poolSize = 0;
    b->tokens = b->localTokens;
    b->tokenCount = 0;
    b->tokenRoom = SHELL_BUILD_LOCAL;
    b->statements = b->localStatements;
    b->lists = b->localLists;
    b->slots = b->localSlots;
    b->scratch = b->localScratch;
    b->statementCount = b->listCount = b->slotCount = b->scratchCount = 0;
    b->statementRoom = b->listRoom = SHELL_BUILD_LOCAL;
    b->slotRoom = b->scratchRoom = 4 * SHELL_BUILD_LOCAL;
    b->length = length;
    Shell_Lexer_Init(&b->lexer, text, NULL);
    Shell_Build_Scan(b);
    Shell_Build_List(b, 0);

    size = sizeof(Shell_Code) + sizeof(Shell_Token) * (size_t)b->tokenCount +
           sizeof(Shell_PlanStatement) * (size_t)b->statementCount + sizeof(Shell_PlanList) * (size_t)b->listCount +
           sizeof(int32_t) * (size_t)b->slotCount + b->poolSize;
    small = size + length + 1 <= SHELL_CODE_SMALLMAX && Shell_State.scriptZone;
    if (small)
        size += length + 1;
    code = (Shell_Code *)Mem_Alloc(small ? Shell_State.scriptZone : Shell_State.zone, size, __FILE__, __LINE__);
    code->hash = hash;
    code->textLength = length;
    code->small = small;
    code->tokenCount = b->tokenCount;
    code->tokens = (Shell_Token *)(code + 1);
    plan = &code->plan;
    plan->statements = (Shell_PlanStatement *)(code->tokens + b->tokenCount);
    plan->lists = (Shell_PlanList *)(plan->statements + b->statementCount);
    plan->slots = (int32_t *)(plan->lists + b->listCount);
    code->pool = (char *)(plan->slots + b->slotCount);
    memcpy(plan->statements, b->statements, sizeof(Shell_PlanStatement) * (size_t)b->statementCount);
    memcpy(plan->lists, b->lists, sizeof(Shell_PlanList) * (size_t)b->listCount);
    memcpy(plan->slots, b->slots, sizeof(int32_t) * (size_t)b->slotCount);
    memcpy(code->pool, b->pool, b->poolSize);
    /* One pass over the tokens: copied and pointed at their texts and form together. */
    for (int i = 0; i < b->tokenCount; i++) {
        Shell_Token *token = &code->tokens[i];
        *token = b->tokens[i];
        token->item.text = code->pool + token->offset;
        token->item.token = token;
        token->item.code = code;
    }
    if (small) {
        code->text = code->pool + b->poolSize;
        memcpy(code->text, text, length);
        code->text[length] = 0;
    }
    if (b->tokens != b->localTokens)
        Mem_Free(b->tokens, __FILE__, __LINE__);
    if (b->pool != b->localPool)
        Mem_Free(b->pool, __FILE__, __LINE__);
    if (b->statements != b->localStatements)
        Mem_Free(b->statements, __FILE__, __LINE__);
    if (b->lists != b->localLists)
        Mem_Free(b->lists, __FILE__, __LINE__);
    if (b->slots != b->localSlots)
        Mem_Free(b->slots, __FILE__, __LINE__);
    if (b->scratch != b->localScratch)
        Mem_Free(b->scratch, __FILE__, __LINE__);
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
    int word = token->item.type == SHELL_TYPE_SYMBOL;
    Shell_Code *code = word ? NULL : token->u.sub;

    if (code) {
        code->users++;
        return code;
    }
    code = Shell_Code_Build(token->item.text, token->item.length, 0);
    code->users = 1;
    /* A large form under a lasting holder would stay in the zone "Shell"; a word's room holds its lookup. */
    if (!word && (code->small || !holder->lasting)) {
        token->u.sub = code;
        code->kept = 1;
        code->lasting = holder->lasting;
    }
    return code;
}

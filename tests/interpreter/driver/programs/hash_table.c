/* A hash table of words with chaining and a growing bucket array: word
   frequencies of a text, sorted by count. */
struct entry {
    char *word;
    int count;
    struct entry *next;
};

struct entry **buckets = NULL;
int bucket_count = 0;
int entry_count = 0;

unsigned int hash(char *s) {
    unsigned int h = 5381;
    while (*s != 0) {
        h = h * 33u + (unsigned char)*s;
        s++;
    }
    return h;
}

void grow(void) {
    int old_count = bucket_count;
    struct entry **old = buckets;
    int i;
    bucket_count = old_count == 0 ? 4 : old_count * 2;
    buckets = (struct entry **)calloc(bucket_count, sizeof(struct entry *));
    for (i = 0; i < old_count; i++) {
        struct entry *e = old[i];
        while (e != NULL) {
            struct entry *next = e->next;
            unsigned int b = hash(e->word) % bucket_count;
            e->next = buckets[b];
            buckets[b] = e;
            e = next;
        }
    }
    if (old != NULL)
        free(old);
}

void add_word(char *word) {
    unsigned int b;
    struct entry *e;
    if (entry_count >= bucket_count)
        grow();
    b = hash(word) % bucket_count;
    for (e = buckets[b]; e != NULL; e = e->next)
        if (strcmp(e->word, word) == 0) {
            e->count++;
            return;
        }
    e = (struct entry *)malloc(sizeof(struct entry));
    e->word = (char *)malloc(strlen(word) + 1);
    strcpy(e->word, word);
    e->count = 1;
    e->next = buckets[b];
    buckets[b] = e;
    entry_count++;
}

int is_letter(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

int lower(int c) {
    return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}

char *text =
    "It was the best of times, it was the worst of times, it was the age of "
    "wisdom, it was the age of foolishness, it was the epoch of belief, it was "
    "the epoch of incredulity, it was the season of Light, it was the season of "
    "Darkness, it was the spring of hope, it was the winter of despair, we had "
    "everything before us, we had nothing before us, we were all going direct "
    "to Heaven, we were all going direct the other way";

int before(struct entry *a, struct entry *b) {
    if (a->count != b->count)
        return a->count > b->count;
    return strcmp(a->word, b->word) < 0;
}

int main(void) {
    char word[32];
    int n = 0, i, j, k = 0, longest = 0;
    char *p;
    struct entry **all;
    for (p = text;; p++) {
        if (is_letter(*p) && n < 31) {
            word[n++] = (char)lower(*p);
        } else if (n > 0) {
            word[n] = 0;
            add_word(word);
            n = 0;
        }
        if (*p == 0)
            break;
    }
    printf("%d distinct words in %d buckets\n", entry_count, bucket_count);
    all = (struct entry **)malloc(entry_count * sizeof(struct entry *));
    for (i = 0; i < bucket_count; i++) {
        struct entry *e;
        int chain = 0;
        for (e = buckets[i]; e != NULL; e = e->next) {
            all[k++] = e;
            chain++;
        }
        if (chain > longest)
            longest = chain;
    }
    printf("longest chain %d\n", longest);
    for (i = 1; i < k; i++) {
        struct entry *e = all[i];
        for (j = i - 1; j >= 0 && before(e, all[j]); j--)
            all[j + 1] = all[j];
        all[j + 1] = e;
    }
    for (i = 0; i < 12 && i < k; i++)
        printf("%-12s %3d\n", all[i]->word, all[i]->count);
    for (i = 0; i < k; i++) {
        free(all[i]->word);
        free(all[i]);
    }
    free(all);
    free(buckets);
    return 0;
}

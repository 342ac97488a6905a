/* A binary search tree: insertion, search, traversal, deletion. */
struct tree {
    int key;
    /* Times the key was inserted; a repeated key raises this instead of adding a node. */
    int count;
    struct tree *left;
    struct tree *right;
};

/* Returns the subtree's root, which the caller must store back: an empty link changes only through
   that assignment. */
struct tree *insert(struct tree *t, int key) {
    if (t == NULL) {
        /* The zeroed memory leaves both child links null. */
        t = (struct tree *)calloc(1, sizeof(struct tree));
        t->key = key;
        t->count = 1;
        return t;
    }
    if (key < t->key)
        t->left = insert(t->left, key);
    else if (key > t->key)
        t->right = insert(t->right, key);
    else
        t->count++;
    return t;
}

int height(struct tree *t) {
    int l, r;
    if (t == NULL)
        return 0;
    l = height(t->left);
    r = height(t->right);
    return 1 + (l > r ? l : r);
}

int nodes(struct tree *t) {
    return t == NULL ? 0 : 1 + nodes(t->left) + nodes(t->right);
}

struct tree *find(struct tree *t, int key) {
    while (t != NULL && t->key != key)
        t = key < t->key ? t->left : t->right;
    return t;
}

/* Shared by every level of the recursion, so the limit of 15 covers a whole traversal; it must be
   0 before the next one. */
int printed = 0;
void in_order(struct tree *t) {
    if (t == NULL || printed >= 15)
        return;
    in_order(t->left);
    /* Tested again because the left subtree may have used up the limit. */
    if (printed < 15) {
        printf(" %d(%d)", t->key, t->count);
        printed++;
    }
    in_order(t->right);
}

/* Removes the key's node whatever its count, and returns the subtree's new root. */
struct tree *delete_key(struct tree *t, int key) {
    struct tree *next;
    if (t == NULL)
        return NULL;
    if (key < t->key) {
        t->left = delete_key(t->left, key);
        return t;
    }
    if (key > t->key) {
        t->right = delete_key(t->right, key);
        return t;
    }
    /* With one child at most, that child (or null, for a leaf) takes the node's place. */
    if (t->left == NULL || t->right == NULL) {
        next = t->left != NULL ? t->left : t->right;
        free(t);
        return next;
    }
    /* With two children, the smallest key on the right replaces this one and keeps the order. Its
       node has no left child, so the deletion below ends in the case above. */
    next = t->right;
    while (next->left != NULL)
        next = next->left;
    t->key = next->key;
    t->count = next->count;
    t->right = delete_key(t->right, next->key);
    return t;
}

void destroy(struct tree *t) {
    if (t == NULL)
        return;
    destroy(t->left);
    destroy(t->right);
    free(t);
}

int main(void) {
    struct tree *root = NULL;
    int i, found = 0;
    unsigned int x = 2463534242u;
    for (i = 0; i < 5000; i++) {
        x = x ^ (x << 13);
        x = x ^ (x >> 17);
        /* These shifts and XORs never turn a nonzero x into 0, where the sequence would stick. */
        x = x ^ (x << 5);
        root = insert(root, (int)(x % 20000));
    }
    printf("nodes %d height %d\n", nodes(root), height(root));
    printf("in order:");
    in_order(root);
    printf("\n");
    for (i = 0; i < 20000; i = i + 7)
        if (find(root, i) != NULL)
            found++;
    printf("found %d of the multiples of 7\n", found);
    for (i = 0; i < 20000; i = i + 2)
        root = delete_key(root, i);
    printf("after deleting evens: nodes %d height %d\n", nodes(root), height(root));
    printed = 0;
    printf("in order:");
    in_order(root);
    printf("\n");
    destroy(root);
    /* Counted before the deletions; the remainder fits an exit status of 0 to 255. */
    return found % 256;
}

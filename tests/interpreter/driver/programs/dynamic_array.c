/* Growable arrays with realloc, a ring-buffer queue and block moves. */
struct vector {
    int *items;
    int size;
    int capacity;
};

void vector_push(struct vector *v, int item) {
    if (v->size == v->capacity) {
        v->capacity = v->capacity == 0 ? 2 : v->capacity * 3 / 2 + 1;
        v->items = (int *)realloc(v->items, v->capacity * sizeof(int));
    }
    v->items[v->size++] = item;
}

int vector_pop(struct vector *v) {
    return v->items[--v->size];
}

struct queue {
    double *slots;
    int head;
    int count;
    int capacity;
};

void queue_put(struct queue *q, double value) {
    if (q->count == q->capacity) {
        int i;
        int capacity = q->capacity * 2;
        double *slots = (double *)malloc(capacity * sizeof(double));
        for (i = 0; i < q->count; i++)
            slots[i] = q->slots[(q->head + i) % q->capacity];
        free(q->slots);
        q->slots = slots;
        q->head = 0;
        q->capacity = capacity;
    }
    q->slots[(q->head + q->count) % q->capacity] = value;
    q->count++;
}

double queue_take(struct queue *q) {
    double value = q->slots[q->head];
    q->head = (q->head + 1) % q->capacity;
    q->count--;
    return value;
}

int main(void) {
    struct vector v;
    struct queue q;
    int i, checksum = 0;
    double taken = 0.0;
    char *block;
    int *copy;
    v.items = NULL;
    v.size = 0;
    v.capacity = 0;
    for (i = 0; i < 10000; i++)
        vector_push(&v, i * 7 % 1013);
    printf("size %d capacity %d\n", v.size, v.capacity);
    for (i = 0; i < 9990; i++)
        checksum = checksum * 31 + vector_pop(&v);
    printf("left %d checksum %d\n", v.size, checksum);
    copy = (int *)malloc(v.size * sizeof(int));
    memcpy(copy, v.items, v.size * sizeof(int));
    memmove(v.items + 2, v.items, 6 * sizeof(int));
    for (i = 0; i < v.size; i++)
        printf("%d/%d ", v.items[i], copy[i]);
    printf("\nsame: %d\n", memcmp(copy, v.items, v.size * sizeof(int)) == 0);
    free(copy);
    free(v.items);

    q.capacity = 4;
    q.slots = (double *)malloc(q.capacity * sizeof(double));
    q.head = 0;
    q.count = 0;
    for (i = 0; i < 1000; i++) {
        queue_put(&q, i * 0.5);
        if (i % 3 == 0)
            taken = taken + queue_take(&q);
    }
    printf("queue %d of %d, taken %.1f, next %.1f\n", q.count, q.capacity, taken, queue_take(&q));
    free(q.slots);

    block = (char *)calloc(64, 1);
    memset(block, '-', 20);
    memset(block + 5, '*', 5);
    printf("%s|%d\n", block, (int)strlen(block));
    block = (char *)realloc(block, 8);
    block[7] = 0;
    printf("%s\n", block);
    free(block);
    return 0;
}

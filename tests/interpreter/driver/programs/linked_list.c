/* A singly linked list: push, merge sort, filter, reverse, free. */
struct node {
    int value;
    struct node *next;
};

/* The start value is fixed, so each run pushes the same 3000 values. Being unsigned, the product
   in next_random wraps modulo 2^32. */
unsigned int seed = 12345;

int next_random(void) {
    seed = seed * 1103515245u + 12345u;
    /* Takes bits 16 to 30 of the state, so the result lies in 0..32767 and is never negative. */
    return (int)((seed >> 16) & 32767);
}

struct node *push(struct node *head, int value) {
    struct node *n = (struct node *)malloc(sizeof(struct node));
    n->value = value;
    n->next = head;
    return n;
}

int length(struct node *head) {
    int n = 0;
    while (head != NULL) {
        n++;
        head = head->next;
    }
    return n;
}

/* Relinks the nodes of two sorted lists without allocating. The <= takes from a on a tie, which
   keeps equal values in their earlier order. */
struct node *merge(struct node *a, struct node *b) {
    struct node *head = NULL;
    /* tail points at the link to be filled next, at first head itself, so the first node needs no
       special case. */
    struct node **tail = &head;
    while (a != NULL && b != NULL) {
        if (a->value <= b->value) {
            *tail = a;
            a = a->next;
        } else {
            *tail = b;
            b = b->next;
        }
        tail = &(*tail)->next;
    }
    *tail = a != NULL ? a : b;
    return head;
}

struct node *sort(struct node *head) {
    struct node *slow;
    struct node *fast;
    struct node *second;
    if (head == NULL || head->next == NULL)
        return head;
    slow = head;
    /* Starting one node ahead makes a two-node list split 1 and 1. From head itself, slow would
       end on the second node, second would be NULL and sort(head) would recurse on the same list
       forever. */
    fast = head->next;
    while (fast != NULL && fast->next != NULL) {
        slow = slow->next;
        fast = fast->next->next;
    }
    second = slow->next;
    /* Cuts the list in two; without this the first half would still run on into the second. */
    slow->next = NULL;
    return merge(sort(head), sort(second));
}

struct node *remove_multiples(struct node *head, int k, int *removed) {
    /* link points at the pointer that leads to the current node, so the head is removed like any
       other. After a removal it stays put, which catches neighbouring multiples. */
    struct node **link = &head;
    while (*link != NULL) {
        if ((*link)->value % k == 0) {
            struct node *gone = *link;
            *link = gone->next;
            free(gone);
            (*removed)++;
        } else {
            link = &(*link)->next;
        }
    }
    return head;
}

struct node *reverse(struct node *head) {
    struct node *done = NULL;
    while (head != NULL) {
        /* Saved first, because the next line overwrites the way onward. */
        struct node *next = head->next;
        head->next = done;
        done = head;
        head = next;
    }
    return done;
}

void show(char *title, struct node *head, int limit) {
    printf("%s:", title);
    while (head != NULL && limit-- > 0) {
        printf(" %d", head->value);
        head = head->next;
    }
    printf("\n");
}

int main(void) {
    struct node *list = NULL;
    int i, removed = 0, sorted = 1;
    long sum = 0;
    struct node *p;
    for (i = 0; i < 3000; i++)
        list = push(list, next_random() % 1000);
    show("first", list, 10);
    list = sort(list);
    show("sorted", list, 10);
    for (p = list; p != NULL && p->next != NULL; p = p->next)
        if (p->value > p->next->value)
            sorted = 0;
    printf("length %d sorted %d\n", length(list), sorted);
    list = remove_multiples(list, 3, &removed);
    printf("removed %d, left %d\n", removed, length(list));
    list = reverse(list);
    show("reversed", list, 10);
    while (list != NULL) {
        struct node *next = list->next;
        sum = sum + list->value;
        free(list);
        list = next;
    }
    printf("sum %ld\n", sum);
    return 0;
}

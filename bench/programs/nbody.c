/* Peer: nbody.lua, the bodies as Lua tables with named fields. Both read
   the outer body's fields into locals for the inner loop. Five bodies under
   gravity, advanced by steps of 0.01; prints the energy before and after. */
struct body {
    double x, y, z, vx, vy, vz, mass;
};

struct body bodies[5];

/* Velocities and masses are scaled on the way in. The mass factor takes the place of a
   gravitational constant, which is why advance and energy multiply by none. */
void set_body(int i, double x, double y, double z, double vx, double vy, double vz, double mass) {
    bodies[i].x = x;
    bodies[i].y = y;
    bodies[i].z = z;
    bodies[i].vx = vx * 365.24;
    bodies[i].vy = vy * 365.24;
    bodies[i].vz = vz * 365.24;
    bodies[i].mass = mass * 39.47841760435743;
}

void advance(double dt) {
    int i, j;
    for (i = 0; i < 5; i++) {
        struct body *a = &bodies[i];
        double ax = a->x, ay = a->y, az = a->z, amass = a->mass;
        double avx = a->vx, avy = a->vy, avz = a->vz;
        /* Starting at i + 1 visits each pair once, 10 pairs for five bodies, so both bodies of a
           pair must be updated here. */
        for (j = i + 1; j < 5; j++) {
            struct body *b = &bodies[j];
            double dx = ax - b->x, dy = ay - b->y, dz = az - b->z;
            double d2 = dx * dx + dy * dy + dz * dz;
            /* Multiplied by dx, dy and dz this gives an inverse-square pull over dt; two bodies at
               the same point would divide by zero. */
            double magnitude = dt / (d2 * sqrt(d2));
            double am = amass * magnitude, bm = b->mass * magnitude;
            avx -= dx * bm;
            avy -= dy * bm;
            avz -= dz * bm;
            b->vx += dx * am;
            b->vy += dy * am;
            b->vz += dz * am;
        }
        /* The locals stay current through the inner loop because it writes only to bodies after i;
           without this store the pull on body i is lost. */
        a->vx = avx;
        a->vy = avy;
        a->vz = avz;
    }
    /* Positions move only after every pair is done, so all pulls in a step come from the same
       positions. */
    for (i = 0; i < 5; i++) {
        struct body *a = &bodies[i];
        a->x += dt * a->vx;
        a->y += dt * a->vy;
        a->z += dt * a->vz;
    }
}

double energy(void) {
    double e = 0.0;
    int i, j;
    for (i = 0; i < 5; i++) {
        struct body *a = &bodies[i];
        e += 0.5 * a->mass * (a->vx * a->vx + a->vy * a->vy + a->vz * a->vz);
        for (j = i + 1; j < 5; j++) {
            struct body *b = &bodies[j];
            double dx = a->x - b->x, dy = a->y - b->y, dz = a->z - b->z;
            e -= a->mass * b->mass / sqrt(dx * dx + dy * dy + dz * dz);
        }
    }
    return e;
}

void offset_momentum(void) {
    double px = 0.0, py = 0.0, pz = 0.0;
    int i;
    for (i = 0; i < 5; i++) {
        px += bodies[i].vx * bodies[i].mass;
        py += bodies[i].vy * bodies[i].mass;
        pz += bodies[i].vz * bodies[i].mass;
    }
    /* Body 0 takes the opposite of the summed momentum, making the total zero. This holds only if
       it was at rest before, as main sets it. */
    bodies[0].vx = -px / bodies[0].mass;
    bodies[0].vy = -py / bodies[0].mass;
    bodies[0].vz = -pz / bodies[0].mass;
}

int main(void) {
    int step;
    set_body(0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0);
    set_body(1, 4.84, -1.16, -0.10, 0.00166, 0.00770, -0.0000690, 0.000954);
    set_body(2, 8.34, 4.12, -0.40, -0.00277, 0.00500, 0.0000230, 0.000286);
    set_body(3, 12.89, -15.11, -0.22, 0.00297, 0.00238, -0.0000297, 0.0000437);
    set_body(4, 15.38, -25.92, 0.18, 0.00268, 0.00163, -0.0000951, 0.0000515);
    offset_momentum();
    printf("%.9f\n", energy());
    for (step = 0; step < 200000; step++)
        advance(0.01);
    printf("%.9f\n", energy());
    return 0;
}

uses A, { B, C;

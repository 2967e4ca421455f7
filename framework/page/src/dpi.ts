// Sizes and positions as the host's window commands take them: logical pixels are scaled
// by the monitor's factor, physical ones are device pixels.

export class LogicalSize {
  readonly type = "Logical" as const;
  constructor(
    public width: number,
    public height: number,
  ) {}

  toPhysical(scaleFactor: number): PhysicalSize {
    return new PhysicalSize(this.width * scaleFactor, this.height * scaleFactor);
  }

  toJSON(): { Logical: { width: number; height: number } } {
    return { Logical: { width: this.width, height: this.height } };
  }
}

export class PhysicalSize {
  readonly type = "Physical" as const;
  constructor(
    public width: number,
    public height: number,
  ) {}

  toLogical(scaleFactor: number): LogicalSize {
    return new LogicalSize(this.width / scaleFactor, this.height / scaleFactor);
  }

  toJSON(): { Physical: { width: number; height: number } } {
    return { Physical: { width: this.width, height: this.height } };
  }
}

export class LogicalPosition {
  readonly type = "Logical" as const;
  constructor(
    public x: number,
    public y: number,
  ) {}

  toPhysical(scaleFactor: number): PhysicalPosition {
    return new PhysicalPosition(this.x * scaleFactor, this.y * scaleFactor);
  }

  toJSON(): { Logical: { x: number; y: number } } {
    return { Logical: { x: this.x, y: this.y } };
  }
}

export class PhysicalPosition {
  readonly type = "Physical" as const;
  constructor(
    public x: number,
    public y: number,
  ) {}

  toLogical(scaleFactor: number): LogicalPosition {
    return new LogicalPosition(this.x / scaleFactor, this.y / scaleFactor);
  }

  toJSON(): { Physical: { x: number; y: number } } {
    return { Physical: { x: this.x, y: this.y } };
  }
}

export type Size = LogicalSize | PhysicalSize;
export type Position = LogicalPosition | PhysicalPosition;

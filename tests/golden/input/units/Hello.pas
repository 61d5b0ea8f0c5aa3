unit Hello;

interface

procedure Wave;

implementation

procedure Wave;
begin
  WriteLn('Hello');
end;

end.

unit Demo;

{ Greets people,
  twice if need be. }

interface

procedure Greet(const Name: string);
function Twice(X: Integer): Integer;

implementation

const
  Sep = '; {';

procedure Greet(const Name: string);
begin
  WriteLn('Hello, ', Name); (* say it *)
end;

function Twice(X: Integer): Integer;
begin
  Twice := X * 2; // doubled
end;

end.

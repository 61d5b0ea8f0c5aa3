unit Kinds;

{$mode objfpc}{$H+}

interface

type
  TEv = procedure(Sender: TObject) of object;
  TVec = record
    X, Y: Double;
    class operator Add(const A, B: TVec): TVec;
  end;

  { TMain: it's the main form }
  TMain = class
  strict private
    FOnEv: TEv;
  public
    constructor Create;
    destructor Destroy; override;
    class function Make: TMain;
    procedure FormCreate(Sender: TObject);
  end;

operator * (const A: TVec; K: Double) R: TVec;

implementation

type
  TProc = procedure(X: Integer);

resourcestring
  SDone = 'Don''t stop'; // isn't it

constructor TMain.Create;
begin
  inherited Create;
end;

destructor TMain.Destroy;
begin
  inherited Destroy;
end;

class function TMain.Make: TMain;
begin
  Result := TMain.Create;
end;

procedure TMain.FormCreate(Sender: TObject);
var
  P: TProc;

  procedure Inner;
  begin
  end;

begin
  P := nil; (* procedure in a comment *)
  Caption := 'GRANT EXECUTE ON PROCEDURE X' + #13#10 + ^M;
end;

class operator TVec.Add(const A, B: TVec): TVec;
begin
  Result.X := A.X + B.X;
end;

operator * (const A: TVec; K: Double) R: TVec;
begin
  R.X := A.X * K;
end;

finalization
end.
